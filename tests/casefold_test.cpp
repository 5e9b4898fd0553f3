// Letter case as NTFS compares names: Unicode's simple uppercase mapping,
// one UTF-16 code unit at a time.
#include <gtest/gtest.h>

#include <string>

#include "casefold.h"

namespace tavir::test {
namespace {

// Each row upper-cases a whole UTF-8 string and compares the result with the expected text. The
// row's note is printed with a failure, so a failing row names the rule it tests. Rows cover
// ASCII, letters with no simple upper case, pairs of alternating upper and lower letters, title
// case, code points outside the BMP, and a byte that is not valid UTF-8.
TEST(WindowsUpper, MapsAsNtfsComparesNames) {
  struct Row {
    const char* in;
    const char* upper;
    const char* note;
  } rows[] = {
      {"Data/patch-1.mpq", "DATA/PATCH-1.MPQ", "ASCII"},
      {"über straße", "ÜBER STRAßE", "ß has no single-letter upper case"},
      {"ÿ", "Ÿ", "U+00FF maps outside Latin-1"},
      {"σς", "ΣΣ", "both Greek sigmas"},
      {"āĳŉ", "ĀĲŉ", "alternate upper and lower pairs; ŉ has no simple mapping"},
      {"ǆǅǄ", "ǄǄǄ", "title case maps to upper case too"},
      {"ᾳ", "ᾼ", "simple, not full, mapping (full would be ΑΙ)"},
      {"ıſ", "IS", "dotless i and long s"},
      {"İ", "İ", "already upper case"},
      {"ａｚ", "ＡＺ", "full-width letters"},
      {"ⓐ", "Ⓐ", "circled letters"},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8", "Deseret U+10428: beyond the BMP, left alone"},
      {"a\xFF" "b", "A\xFF" "B", "a byte that is not UTF-8 stays"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(windowsUpper(std::string(row.in)), row.upper) << row.note;
  }
}

// This test takes single code points instead of strings. The pairs show how each run behaves at
// its ends: 0x61 to 0x7A map down by 0x20 and their neighbours stay. In the 0x100 to 0x12F run
// only odd code points move, each to the one below, so 0x100 stays and 0x12F becomes 0x12E. The
// full-width letters 0xFF41 to 0xFF5A map down by 0x20.
TEST(WindowsUpper, RunsEndWhereTheyShould) {
  // The code points around a run's ends, where an off-by-one would show.
  struct Row {
    char32_t in, upper;
  } rows[] = {
      {0x60, 0x60}, {0x61, 0x41}, {0x7A, 0x5A}, {0x7B, 0x7B},
      {0x100, 0x100}, {0x101, 0x100}, {0x12F, 0x12E}, {0x130, 0x130}, {0x131, 0x49},
      {0xFF40, 0xFF40}, {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B},
      {0x0, 0x0}, {0xFFFF, 0xFFFF}, {0x10FFFF, 0x10FFFF},
  };
  for (const Row& row : rows) {
    // The code point is printed in hex so that a failure can be found in the tables.
    EXPECT_EQ(windowsUpper(row.in), row.upper) << std::hex << static_cast<unsigned>(row.in);
  }
}

}  // namespace
}  // namespace tavir::test
