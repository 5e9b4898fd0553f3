// The console: text to standard output, characters from standard input.
#pragma once

#include <string_view>

namespace tavir {

// Prepares the console for the calls below; call once at start.
void consoleInit();

// Writes UTF-8 text to standard output at once, in one write where the
// platform allows. Failures are dropped.
void consoleWrite(std::string_view text);

// Reads one byte from standard input, unbuffered; false at the end of input
// or on a read failure.
bool consoleReadChar(char* c);

}  // namespace tavir
