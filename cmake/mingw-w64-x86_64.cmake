# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
#
# The -posix compilers are used: their libstdc++ has std::thread, std::mutex
# and std::call_once, which the -win32 ones (Debian's default alternative)
# lack in GCC 12. Everything from the toolchain is linked statically, so the
# programs need no DLLs beyond the ones Windows itself ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVIR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVIR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVIR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 is the oldest system served; newer WinHTTP features are tried at
# run time and done without where the system refuses them.
set(CMAKE_C_FLAGS_INIT
    "-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# nlohmann/json is header-only, so the host's copy serves. Its package files
# would add /usr/include to the include path, where the host's C library
# headers would shadow mingw's; a staging prefix that holds nothing but the
# json headers and the package files keeps them apart.
get_property(_tavir_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _tavir_in_try_compile AND NOT DEFINED nlohmann_json_DIR
   AND EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake
   AND EXISTS /usr/include/nlohmann/json.hpp)
  set(_tavir_stage ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_tavir_stage}/include ${_tavir_stage}/share/cmake)
  if(NOT EXISTS ${_tavir_stage}/include/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${_tavir_stage}/include/nlohmann SYMBOLIC)
  endif()
  file(COPY /usr/share/cmake/nlohmann_json DESTINATION ${_tavir_stage}/share/cmake)
  set(nlohmann_json_DIR ${_tavir_stage}/share/cmake/nlohmann_json CACHE PATH
      "nlohmann_json package files (host copy, header-only)")
  unset(_tavir_stage)
endif()

# Lets CTest run the cross-built test programs.
find_program(TAVIR_WINE NAMES wine wine64)
if(TAVIR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIR_WINE})
endif()
