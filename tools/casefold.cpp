#include "casefold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text.h"

namespace tavir {
namespace {

// first, first + stride, ... (count code points) each map to itself + delta.
struct UpperRun {
  char32_t first;
  uint16_t count;
  uint8_t stride;
  int32_t delta;
};

constexpr UpperRun kUpperRuns[] = {
#include "casefold-table.inc"
};

}  // namespace

char32_t windowsUpper(char32_t cp) {
  // The last run starting at or before cp is the only one that can hold it.
  auto after = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                                [](char32_t c, const UpperRun& run) { return c < run.first; });
  if (after == std::begin(kUpperRuns)) return cp;
  const UpperRun& run = *std::prev(after);
  char32_t offset = cp - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + run.delta);
}

std::string windowsUpper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!decodeUtf8(utf8, &i, &cp)) {
      out.push_back(utf8[i++]);
      continue;
    }
    appendUtf8(windowsUpper(cp), &out);
  }
  return out;
}

}  // namespace tavir
