# tavir_add_version_info(TARGET DESCRIPTION): gives a Windows program a
# VERSIONINFO resource of its own (cmake/versioninfo.rc.in): the project's
# version, ProductName "Tavir Launcher", DESCRIPTION as its FileDescription
# and TAVIR_PUBLISHER as its CompanyName. Does nothing off Windows.

# Resource strings are C-like: backslashes and doubled quotes are special, and
# a line break would end the statement.
function(_tavir_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  string(REGEX REPLACE "[\r\n\t]" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tavir_add_version_info target description)
  if(NOT WIN32)
    return()
  endif()
  _tavir_rc_string(_vi_publisher "${TAVIR_PUBLISHER}")
  _tavir_rc_string(_vi_description "${description}")
  set(_vi_name ${target})
  set(_vi_file ${target}.exe)
  set(_vi_numbers "")
  foreach(_part MAJOR MINOR PATCH TWEAK)
    set(_number 0)
    if(PROJECT_VERSION_${_part})
      set(_number ${PROJECT_VERSION_${_part}})
    endif()
    string(APPEND _vi_numbers "${_vi_numbers_sep}${_number}")
    set(_vi_numbers_sep ",")
  endforeach()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
