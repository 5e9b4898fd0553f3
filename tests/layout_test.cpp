// The launcher window's arithmetic: scaling to a resolution, the vertical
// box of the five widgets, the window's least size and the logo's fit.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "layout.h"

namespace tavir::ui {

// Found by argument-dependent lookup, so in the types' own namespace.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.x << "," << r.y << " " << r.w << "x" << r.h << "}";
}
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.w << "x" << s.h; }

namespace {

// The launcher's declaration at `dpi`, with a dialog font of `line` pixels
// and the two labels' and the button's texts `realm`, `status` and
// `button` pixels wide.
struct Launcher {
  int dpi = 96;
  int line = 13;
  int realm = 100, status = 60, button = 50;

  Box box() const { return {scaleToDpi(Margins{20, 16, 20, 16}, dpi), scaleToDpi(12, dpi)}; }
  std::vector<BoxItem> items() const {
    const TextMeasures m{dpi, line};
    return {boxItemFor(WidgetKind::ImageView, 210, 0, m), boxItemFor(WidgetKind::Label, 0, realm, m),
            boxItemFor(WidgetKind::Label, 0, status, m), boxItemFor(WidgetKind::ProgressBar, 0, 0, m),
            boxItemFor(WidgetKind::PushButton, 44, button, m)};
  }
  Size minimum() const { return boxMinimum(box(), items()); }
  std::vector<Rect> place(Size client) const { return boxPlace(box(), items(), client); }
};

TEST(Layout, ScalesToTheResolution) {
  struct Row {
    int dips, dpi, pixels;
  } rows[] = {{20, 96, 20}, {20, 120, 25}, {20, 144, 30}, {16, 120, 20},
              {210, 120, 263},  // 262.5 rounds up, as MulDiv does
              {44, 168, 77},    {540, 192, 1080}, {0, 144, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(scaleToDpi(r.dips, r.dpi), r.pixels) << r.dips << " at " << r.dpi;
  }
  // 8 points: 8/72 of an inch.
  EXPECT_EQ(dialogFontHeight(96), -11);
  EXPECT_EQ(dialogFontHeight(120), -13);
  EXPECT_EQ(dialogFontHeight(144), -16);
  EXPECT_EQ(dialogFontHeight(192), -21);
  // 14 vertical dialog units: 14/8 of a line.
  EXPECT_EQ(dialogUnitsY(14, 13), 23);  // 22.75
  EXPECT_EQ(dialogUnitsY(14, 16), 28);
  EXPECT_EQ(dialogUnitsY(14, 19), 33);  // 33.25
  EXPECT_EQ(dialogUnitsY(14, 20), 35);  // 35.0
}

TEST(Layout, LauncherAtItsLeastSize) {
  const Launcher l;  // 96 dpi, 13-pixel lines
  // Margins 16 + 16, four spacings of 12, logo 210, two lines of 13, bar
  // 14 DLU = 23, button 44.
  EXPECT_EQ(l.minimum(), (Size{40 + 100, 383}));
  const std::vector<Rect> expected = {
      {20, 16, 484, 210}, {20, 238, 100, 13}, {20, 263, 60, 13}, {20, 288, 484, 23},
      {20, 323, 484, 44}};
  EXPECT_EQ(l.place({524, 383}), expected);
}

TEST(Layout, OnlyTheLogoTakesExtraHeight) {
  const Launcher l;
  for (Size client : {Size{524, 383}, Size{524, 384}, Size{524, 700}, Size{900, 383}, Size{1000, 1000}}) {
    SCOPED_TRACE(testing::Message() << client);
    const std::vector<Rect> r = l.place(client);
    EXPECT_EQ(r[0].h, client.h - 383 + 210);
    EXPECT_EQ(r[1], (Rect{20, r[0].y + r[0].h + 12, 100, 13}));  // the label as wide as its text
    EXPECT_EQ(r[2].w, 60);
    for (int i : {0, 3, 4}) EXPECT_EQ(r[static_cast<size_t>(i)].w, client.w - 40) << i;
    EXPECT_EQ(r[3].h, 23);
    EXPECT_EQ(r[4].h, 44);
    EXPECT_EQ(r[4].y + r[4].h + 16, client.h);  // the button sits on the bottom margin
  }
}

TEST(Layout, TooSmallAClientKeepsTheLeastSizes) {
  const std::vector<Rect> r = Launcher{}.place({100, 200});
  EXPECT_EQ(r[0], (Rect{20, 16, 60, 210}));
  EXPECT_EQ(r[4], (Rect{20, 323, 70, 44}));  // below the client area, no narrower than its text
}

TEST(Layout, LauncherAtHigherResolutions) {
  struct Row {
    int dpi, line;
    Size minimum;
  } rows[] = {
      // margins 25+20..., spacing 15, logo 263, bar round(14*16/8)=28, button 55
      {120, 16, {50 + 100, 20 + 263 + 16 + 16 + 28 + 55 + 20 + 4 * 15}},
      // margins 30+24, spacing 18, logo 315, bar 35, button 66
      {144, 20, {60 + 100, 24 + 315 + 20 + 20 + 35 + 66 + 24 + 4 * 18}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ((Launcher{r.dpi, r.line}.minimum()), r.minimum) << r.dpi;
  }
}

TEST(Layout, WidestTextSetsTheLeastWidth) {
  struct Row {
    int realm, status, button, width;
  } rows[] = {
      {100, 60, 50, 40 + 100},
      {100, 700, 50, 40 + 700},  // a long "Downloading ..." line
      {10, 10, 300, 40 + 300 + 2 * 10},  // the button keeps room either side of its text
  };
  for (const Row& r : rows) {
    EXPECT_EQ((Launcher{96, 13, r.realm, r.status, r.button}.minimum().w), r.width) << r.status;
  }
}

TEST(Layout, WindowFloor) {
  const Size frame{16, 39};  // borders and title bar
  struct Row {
    int dpi;
    Size content, floor;
  } rows[] = {
      {96, {140, 383}, {540, 422}},   // taller than asked for: the content needs it
      {96, {740, 383}, {756, 422}},   // a wide label widens the window
      {96, {100, 300}, {540, 360}},   // the declared least size
      {144, {210, 576}, {810, 615}},  // 540 x 360 scaled
  };
  for (const Row& r : rows) {
    EXPECT_EQ(windowFloor({540, 360}, r.dpi, r.content, frame), r.floor) << r.content;
  }
  EXPECT_EQ(atLeast({600, 300}, {540, 422}), (Size{600, 422}));
}

TEST(Layout, PictureFitsCentred) {
  const Size logo{512, 256};
  struct Row {
    Size picture;
    Rect area, fit;
  } rows[] = {
      {logo, {0, 0, 484, 227}, {15, 0, 454, 227}},       // the height limits
      {logo, {20, 16, 484, 600}, {20, 195, 484, 242}},   // the width limits
      {logo, {0, 0, 1200, 800}, {0, 100, 1200, 600}},    // enlarged
      {logo, {0, 0, 1024, 512}, {0, 0, 1024, 512}},      // same shape
      {logo, {0, 0, 2000, 210}, {790, 0, 420, 210}},     // only wider: the height decides
      {{1, 1000}, {0, 0, 100, 10}, {49, 0, 1, 10}},      // never thinner than a pixel
      {{0, 0}, {0, 0, 100, 100}, {}},
      {logo, {0, 0, 0, 100}, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fitCentred(r.picture, r.area), r.fit) << r.picture << " in " << r.area;
  }
}

}  // namespace
}  // namespace tavir::ui
