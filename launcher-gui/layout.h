// The arithmetic of the launcher window, kept apart from Win32 so that it can
// be tested anywhere: device-independent sizes scaled to a resolution, a
// vertical box of children, and a picture fitted into an area.
#pragma once

#include <cstdint>
#include <vector>

namespace tavir::ui {

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Margins&) const = default;
};

// `dips` (96 to the inch) in pixels at `dpi`, rounded to the nearest pixel.
int scaleToDpi(int dips, int dpi);
Size scaleToDpi(Size dips, int dpi);
Margins scaleToDpi(Margins dips, int dpi);

// Vertical dialog units in pixels: one unit is an eighth of the dialog
// font's line height, rounded to the nearest pixel.
int dialogUnitsY(int units, int lineHeight);

// The face and point size of the font every widget uses, and its height in
// logical units for a LOGFONT at `dpi` (negative: a character height).
inline constexpr wchar_t kDialogFontFace[] = L"MS Shell Dlg 2";
inline constexpr int kDialogFontPoints = 8;
int dialogFontHeight(int dpi);

// One child of a vertical box, in pixels.
struct BoxItem {
  // Spans the whole width between the margins; otherwise exactly `width`
  // wide, at the left margin.
  bool fillWidth = false;
  int width = 0;
  // The least width the child can do with (for a fill-width child: its text,
  // say); a fixed-width child needs `width`.
  int minWidth = 0;
  // A fixed height, or for a stretching child the least it may have.
  int height = 0;
  // Takes the height the others leave; stretching children share it evenly.
  bool stretch = false;
};

struct Box {
  Margins margins;
  int spacing = 0;
};

// The least client area that shows every child at its least size: margins
// plus the widest child's minimum width, and margins plus spacings plus the
// children's fixed or minimum heights.
Size boxMinimum(const Box& box, const std::vector<BoxItem>& items);

// Places the children top to bottom in a client area of `client`. When the
// area is smaller than the box needs, the children keep their least sizes
// and what does not fit lies outside it.
std::vector<Rect> boxPlace(const Box& box, const std::vector<BoxItem>& items, Size client);

// Each side of `current` enlarged to at least the same side of `floor`.
Size atLeast(Size current, Size floor);

// The kinds of widget the window layer makes, and how each sits in a
// vertical box, given the resolution, the dialog font's line height and the
// pixel width of the widget's text:
// - an image view spans the width and stretches, never lower than
//   `minHeightDips`;
// - a label is exactly as wide as its text and one line high;
// - a progress bar spans the width and is 14 vertical dialog units high;
// - a push button spans the width, is `minHeightDips` high (at least a line
//   and a bit) and never narrower than its text with some room either side.
enum class WidgetKind { ImageView, Label, ProgressBar, PushButton };

struct TextMeasures {
  int dpi = 96;
  int lineHeight = 0;
};

BoxItem boxItemFor(WidgetKind kind, int minHeightDips, int textWidth, const TextMeasures& m);

// The least size of the whole window: the declared least size scaled to
// `dpi`, enlarged to hold the least client area `content` inside a frame
// that adds `frame` (title bar and borders) to it.
Size windowFloor(Size declaredDips, int dpi, Size content, Size frame);

// A picture of `picture` drawn as large as fits in `area`, aspect ratio kept,
// enlarged as well as shrunk, and centred both ways. Empty for an empty
// picture or area.
Rect fitCentred(Size picture, Rect area);

}  // namespace tavir::ui
