// The console launcher's update pass and launch, as a function that tests
// can drive with their own server, folder and terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "constants.h"

namespace tavir {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the text at once.
  virtual void print(std::string_view text) = 0;
  // One character of input; false at its end or on a failure.
  virtual bool readChar(char* c) = 0;
};

struct ConsoleOptions {
  std::string manifestURL;
  std::filesystem::path base;
  std::chrono::milliseconds startPause = kConsoleStartPause;
  // Each download's time limit; tests shorten it.
  std::chrono::milliseconds downloadTimeout = kDownloadTimeout;
  // PEM public keys one of which must have signed the manifest; none: no
  // signature is asked for.
  std::string manifestKeys = {};
};

// Banner, update pass, realm list, cache and game start; waits for Enter
// where the user must read a message.
void runConsoleLauncher(const ConsoleOptions& options, Terminal& terminal);

// A size as "%d B", "%.0f KB" or "%.1f MB", halves rounded to even.
std::string human(int64_t bytes);

// The dots of a download: one each time the percentage enters a new tenth.
struct Progress {
  Terminal& terminal;
  int64_t lastPct = 0;
  void operator()(int64_t pct);
};

// Shows the Enter prompt and reads up to the end of the line, the end of
// input or the first character that is not white space.
void wait(Terminal& terminal);

}  // namespace tavir
