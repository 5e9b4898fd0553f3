# Each program in PROGRAMS (";" separated) carries each address in
# ADDRESSES as a whole string, as `strings` shows it:
#   cmake -DPROGRAMS=... -DADDRESSES=... -P tests/addresses_in_programs.cmake
foreach(program ${PROGRAMS})
  file(STRINGS "${program}" texts)
  foreach(address ${ADDRESSES})
    string(FIND "${texts}" "${address}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${program} does not carry ${address} where strings finds it")
    endif()
  endforeach()
endforeach()
