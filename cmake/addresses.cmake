# The build-time server addresses: each must be an absolute http:// or
# https:// address with a host, or the launchers built with it could never
# reach their server, and nothing would say so until players complained.

# Sets `out` to why `address` cannot be built in, or to "" when it can.
function(tavir_address_problem address out)
  set(problem "")
  if(NOT address MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://")
    set(problem "it is not an absolute http:// or https:// address")
  elseif(address MATCHES "[ \t\r\n\"\\\\]")
    set(problem "it holds a space, a quotation mark or a backslash")
  else()
    string(REGEX REPLACE "^[A-Za-z]+://([^/?#]*).*$" "\\1" authority "${address}")
    string(REGEX REPLACE "^.*@" "" hostport "${authority}")
    string(REGEX REPLACE ":[0-9]*$" "" host "${hostport}")
    if(host STREQUAL "")
      set(problem "it names no host")
    elseif(host MATCHES ":" AND NOT host MATCHES "^\\[[0-9A-Fa-f:.]+\\]$")
      set(problem "its port is not a number")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Stops the configure step when the cache variable `name` holds an address
# that cannot be built in.
function(tavir_check_address name example)
  tavir_address_problem("${${name}}" problem)
  if(problem)
    message(FATAL_ERROR "${name} \"${${name}}\": ${problem}. "
                        "Give the whole address, for example -D${name}=${example}")
  endif()
endfunction()
