#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.h"

namespace tavir {

void consoleInit() {
  // A reader that went away must not end the program before the game starts.
  std::signal(SIGPIPE, SIG_IGN);
}

void consoleWrite(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool consoleReadChar(char* c) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace tavir
