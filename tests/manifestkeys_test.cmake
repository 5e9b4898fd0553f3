# The configure step's checks of a TAVIR_MANIFEST_KEYS file
# (cmake/manifestkeys.cmake): each case configures a small script with that
# file and looks at how it ends. Run by ctest as ManifestKeysFile.
#   cmake -DROOT=<source folder> -DWORK=<scratch folder> -P manifestkeys_test.cmake
set(keys ${ROOT}/tests/support/keys)
file(MAKE_DIRECTORY ${WORK})
file(READ ${keys}/p256-a.pub.pem a)
file(READ ${keys}/p384.pub.pem p384)
file(WRITE ${WORK}/mixed.pem "${a}${p384}")
file(WRITE ${WORK}/empty.pem "")

# FILE, then the text the configure stops with, or OK.
set(cases
  ${keys}/launcher-keys.pem "OK 2 keys"
  ${WORK}/mixed.pem "key 2 in"
  ${keys}/rsa.pub.pem "key 1 in"
  ${keys}/p256-a.pem "holds a private key"
  ${WORK}/empty.pem "holds no"
  ${WORK}/missing.pem "no such file")
set(failures 0)
while(cases)
  list(POP_FRONT cases file expected)
  file(WRITE ${WORK}/probe.cmake "
include(${ROOT}/cmake/manifestkeys.cmake)
tavir_manifest_keys(\"${file}\" pem)
string(REGEX MATCHALL \"BEGIN PUBLIC KEY\" found \"\${pem}\")
list(LENGTH found n)
message(\"OK \${n} keys\")
")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/probe.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1 OR (expected MATCHES "^OK" AND NOT rc EQUAL 0) OR
     (NOT expected MATCHES "^OK" AND rc EQUAL 0))
    message(SEND_ERROR "${file}: expected \"${expected}\", got (status ${rc}): ${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endwhile()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
