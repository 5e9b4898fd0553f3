# tavir_manifest_keys(FILE OUT_VAR): the "PUBLIC KEY" blocks of the PEM file
# FILE, one after the other, for the launchers to carry; "" when FILE is
# empty. Stops the configure when the file cannot be used: a launcher built
# with keys it cannot read would refuse every manifest.
function(tavir_manifest_keys file out_var)
  if(file STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "TAVIR_MANIFEST_KEYS: no such file: ${file}")
  endif()
  file(READ "${file}" pem)
  if(pem MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "TAVIR_MANIFEST_KEYS: ${file} holds a private key; "
                        "the launcher takes only public keys (openssl ec -in KEY -pubout)")
  endif()
  string(REGEX MATCHALL "-----BEGIN PUBLIC KEY-----[^-]+-----END PUBLIC KEY-----" blocks "${pem}")
  if(NOT blocks)
    message(FATAL_ERROR "TAVIR_MANIFEST_KEYS: ${file} holds no \"-----BEGIN PUBLIC KEY-----\" block")
  endif()
  # Every P-256 public key in this form starts with the same 27 bytes: the
  # key's type, the curve, and the lead byte of an uncompressed point.
  set(n 0)
  foreach(block IN LISTS blocks)
    math(EXPR n "${n} + 1")
    string(REGEX REPLACE "-----[A-Z ]+-----|[ \t\r\n]" "" body "${block}")
    if(NOT body MATCHES "^MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")
      message(FATAL_ERROR "TAVIR_MANIFEST_KEYS: key ${n} in ${file} is not an EC P-256 public key "
                          "(make one with: openssl ecparam -name prime256v1 -genkey -noout -out KEY; "
                          "openssl ec -in KEY -pubout)")
    endif()
  endforeach()
  list(JOIN blocks "\n" keys)
  set(${out_var} "${keys}\n" PARENT_SCOPE)
endfunction()
