/*
 * Counts always add up, but drawing is throttled by next_: the first draw waits kFirst, later ones
 * kEvery. Each line starts with a carriage return so it overwrites the last one.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tavir {

ProgressLine::ProgressLine(std::ostream& err, bool enabled, std::string verb, size_t files,
                           uint64_t bytes)
    : err_(err),
      enabled_(enabled),
      verb_(std::move(verb)),
      files_(files),
      bytes_(bytes),
      next_(Clock::now() + kFirst) {}

void ProgressLine::add(uint64_t bytes, size_t files) {
  doneBytes_ += bytes;
  doneFiles_ += files;
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kEvery;
  char line[160];
  constexpr double kMiB = 1024.0 * 1024.0;
  int n = std::snprintf(line, sizeof line, "tavir-manifest: %s %zu/%zu files, %.1f/%.1f MiB",
                        verb_.c_str(), doneFiles_, files_, static_cast<double>(doneBytes_) / kMiB,
                        static_cast<double>(bytes_) / kMiB);
  // snprintf returns the untruncated length, so it is clamped to what the buffer holds.
  size_t length = n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0;
  std::string text(1, '\r');
  text.append(line, length);
  // Padding to the widest line so far blanks what a longer line left behind.
  if (width_ > length) text += std::string(width_ - length, ' ');
  width_ = std::max(width_, length);
  err_ << text << std::flush;
}

void ProgressLine::clear() {
  if (width_ == 0) return;
  err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
  width_ = 0;
  // Resetting next_ lets the next add() draw at once.
  next_ = Clock::time_point();
}

}  // namespace tavir
