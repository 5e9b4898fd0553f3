// The progress line tavir-manifest keeps on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace tavir {

// "tavir-manifest: <verb> 3/10 files, 1.5/20.0 MiB", redrawn in place at
// most ten times a second, from the first 0.3 seconds on. Not thread-safe.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled, std::string verb, size_t files, uint64_t bytes);

  void add(uint64_t bytes, size_t files);
  // Takes the line away, so that a message can stand in its place; the next
  // add() draws it again.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{300};
  static constexpr std::chrono::milliseconds kEvery{100};

  std::ostream& err_;
  bool enabled_;
  std::string verb_;
  size_t files_;
  uint64_t bytes_;
  size_t doneFiles_ = 0;
  uint64_t doneBytes_ = 0;
  Clock::time_point next_;
  size_t width_ = 0;
};

}  // namespace tavir
