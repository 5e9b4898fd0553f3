# The check on the build-time addresses, case by case:
#   cmake -P tests/addresses_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/addresses.cmake)

set(failures 0)
# Each case: the address, then the problem expected ("" when it is good),
# separated by " => ".
foreach(case
    "http://127.0.0.1:8090/manifest.json => "
    "https://www.example.net/api/status => "
    "HTTP://Updates.Example.NET/m.json => "
    "http://user:secret@updates.example.net:8090/m.json => "
    "http://[::1]:8090/manifest.json => "
    "https://status.example.net => "
    "127.0.0.1:8090/manifest.json => it is not an absolute http:// or https:// address"
    "updates.example.net/manifest.json => it is not an absolute http:// or https:// address"
    "ftp://updates.example.net/manifest.json => it is not an absolute http:// or https:// address"
    "http:/updates.example.net/manifest.json => it is not an absolute http:// or https:// address"
    " => it is not an absolute http:// or https:// address"
    "http:///manifest.json => it names no host"
    "https://user@:443/api/status => it names no host"
    "http://updates.example.net:80a/m.json => its port is not a number"
    "http://updates.example.net/my manifest.json => it holds a space, a quotation mark or a backslash"
    "http://updates.example.net/\"m.json => it holds a space, a quotation mark or a backslash")
  string(FIND "${case}" " => " split)
  string(SUBSTRING "${case}" 0 ${split} address)
  math(EXPR split "${split} + 4")
  string(SUBSTRING "${case}" ${split} -1 expected)
  tavir_address_problem("${address}" problem)
  if(NOT problem STREQUAL expected)
    message(SEND_ERROR "\"${address}\": got \"${problem}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} address case(s) failed")
endif()
