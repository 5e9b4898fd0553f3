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
  # Four numbers, as Windows keeps them: a part the version leaves out is 0.
  set(_numbers "")
  foreach(_part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${_part})
      list(APPEND _numbers ${PROJECT_VERSION_${_part}})
    else()
      list(APPEND _numbers 0)
    endif()
  endforeach()
  list(JOIN _numbers "," _vi_numbers)
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
