// The console launcher's size notation, download dots and Enter prompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "consolelauncher.h"

namespace tavir::test {
namespace {

// A terminal that records what is printed and serves prepared input.
class FakeTerminal : public Terminal {
 public:
  // `input` is served one character at a time; `unread` shows how much is left.
  explicit FakeTerminal(std::string input = "") : input_(std::move(input)) {}

  void print(std::string_view text) override {
    output += text;
    // Counting print calls lets the progress test check that each dot is shown by its own call.
    ++prints;
  }
  bool readChar(char* c) override {
    if (pos_ >= input_.size()) return false;
    *c = input_[pos_++];
    return true;
  }
  std::string unread() const { return input_.substr(pos_); }

  std::string output;
  int prints = 0;

 private:
  std::string input_;
  size_t pos_ = 0;
};

TEST(Human, FormatsSizes) {
  struct Case {
    int64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1535, "1 KB"},
      {1536, "2 KB"},  // half-way: to the even neighbour
      {1537, "2 KB"},
      {2560, "2 KB"},  // half-way: to the even neighbour
      {2561, "3 KB"},
      {3584, "4 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1310720, "1.2 MB"},  // 1.25: to the even neighbour
      {1415577, "1.3 MB"},  // just below 1.35
      {1415578, "1.4 MB"},  // just above 1.35
      {1835008, "1.8 MB"},  // 1.75: to the even neighbour
      {2044723, "1.9 MB"},  // just below 1.95
      {2044724, "2.0 MB"},
      {10433331, "9.9 MB"},
      {10433332, "10.0 MB"},
      {1073741824, "1024.0 MB"},
      {std::numeric_limits<int64_t>::max(), "8796093022208.0 MB"},
      {-5, "-5 B"},
      {-1048576, "-1048576 B"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(human(c.bytes), c.expected);
  }
}

// Both ends are included, so steps(0, 100, 5) gives 21 values.
std::vector<int64_t> steps(int64_t from, int64_t to, int64_t step) {
  std::vector<int64_t> v;
  for (int64_t p = from; p <= to; p += step) v.push_back(p);
  return v;
}

// A dot is printed when pct / 10 is above lastPct / 10. For example, {100, 105, 110, 120, 150}
// prints at 100, skips 105 because its tenth is also 10, and prints at 110, 120 and 150, giving 4
// dots. A jump from 0 to 95 prints one dot, not nine.
TEST(Progress, OneDotForEachNewTenth) {
  struct Case {
    const char* what;
    std::vector<int64_t> pcts;
    size_t dots;
  };
  const Case cases[] = {
      {"every five percent", steps(0, 100, 5), 10},
      {"every percent", steps(0, 100, 1), 10},
      {"a jump across several tens", {0, 95}, 1},
      {"a jump then the rest", {0, 95, 100}, 2},
      {"repeated values", {10, 10, 10, 12, 19, 19}, 1},
      {"below the first tenth", {0, 1, 9, 9}, 0},
      {"past 100", {100, 105, 110, 120, 150}, 4},
      {"straight to 100", {100}, 1},
      {"nothing reported", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTerminal term;
    Progress progress{term};
    for (int64_t pct : c.pcts) progress(pct);
    EXPECT_EQ(term.output, std::string(c.dots, '.'));
    EXPECT_EQ(term.prints, static_cast<int>(c.dots));  // each dot shown at once
  }
}

// lastPct changes only when a dot is printed. A call of 9 leaves it at 0. A call of 19 stays in
// 17's tenth, so it keeps 17.
TEST(Progress, RemembersThePercentageOfTheLastDot) {
  FakeTerminal term;
  Progress progress{term};
  progress(9);
  EXPECT_EQ(progress.lastPct, 0);
  progress(17);
  EXPECT_EQ(progress.lastPct, 17);
  progress(19);
  EXPECT_EQ(progress.lastPct, 17);
  progress(110);
  progress(120);
  EXPECT_EQ(progress.lastPct, 120);
  EXPECT_EQ(term.output, "...");
}

// The wait reads through the line feed, or through the first character that is not blank, which is
// consumed too. For example, "quit" loses only its 'q', and "\r\n\r\n" leaves the second line end
// unread.
TEST(Wait, ReadsUpToTheEndOfTheLine) {
  struct Case {
    const char* what;
    std::string input;
    std::string unread;
  };
  const Case cases[] = {
      {"Enter alone", "\nnext line\n", "next line\n"},
      {"blanks before Enter", " \t\r\nnext\n", "next\n"},
      {"Windows line end", "\r\n\r\n", "\r\n"},
      {"typed text", "quit\nnext\n", "uit\nnext\n"},
      {"blanks then text", "  \t yes\n", "es\n"},
      {"end of input", "", ""},
      {"blanks then end of input", " \t\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTerminal term(c.input);
    wait(term);
    // The prompt is printed even when there is no input at all.
    EXPECT_EQ(term.output, "\nPress Enter to exit...");
    EXPECT_EQ(term.unread(), c.unread);
  }
}

}  // namespace
}  // namespace tavir::test
