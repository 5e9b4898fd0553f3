/*
 * Turns the window's declared sizes into pixels and places a vertical box of widgets. scaleToDpi,
 * dialogUnitsY and dialogFontHeight all rest on one rounding helper. boxItemFor uses them to
 * describe each widget kind as a BoxItem, and boxMinimum sums the items into the least client
 * area. windowFloor adds the frame to that, and boxPlace lays the items out in the real client
 * size. fitCentred sizes a picture inside a rectangle, such as the one boxPlace gives an image
 * view.
 */
#include "layout.h"

#include <algorithm>

namespace tavir::ui {
namespace {

// a * b / c rounded half away from zero, as Windows' MulDiv rounds.
int mulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so large inputs cannot overflow int. The divisor is taken to
  // be positive: mulDiv(5, 1, 2) gives (5 + 1) / 2 = 3, and mulDiv(-5, 1, 2) gives (-5 - 1) / 2 =
  // -3.
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t half = c / 2;
  int64_t q = product >= 0 ? (product + half) / c : (product - half) / c;
  return static_cast<int>(q);
}

}  // namespace

// For example, 1 dip at 144 dpi is (144 + 48) / 96 = 2 pixels, so 1.5 rounds up.
int scaleToDpi(int dips, int dpi) { return mulDiv(dips, dpi, 96); }

Size scaleToDpi(Size dips, int dpi) { return {scaleToDpi(dips.w, dpi), scaleToDpi(dips.h, dpi)}; }

Margins scaleToDpi(Margins dips, int dpi) {
  return {scaleToDpi(dips.left, dpi), scaleToDpi(dips.top, dpi), scaleToDpi(dips.right, dpi),
          scaleToDpi(dips.bottom, dpi)};
}

// For example, 14 units with a 13-pixel line are (182 + 4) / 8 = 23 pixels.
int dialogUnitsY(int units, int lineHeight) { return mulDiv(units, lineHeight, 8); }

// 8 points at 96 dpi: (768 + 36) / 72 = 11, negated.
int dialogFontHeight(int dpi) { return -mulDiv(kDialogFontPoints, dpi, 72); }

Size boxMinimum(const Box& box, const std::vector<BoxItem>& items) {
  int width = 0;
  int height = 0;
  for (const BoxItem& item : items) {
    width = std::max(width, item.fillWidth ? item.minWidth : item.width);
    height += item.height;
  }
  // n children have n - 1 gaps, and no children leave only the margins.
  if (!items.empty()) height += box.spacing * static_cast<int>(items.size() - 1);
  return {box.margins.left + width + box.margins.right,
          box.margins.top + height + box.margins.bottom};
}

std::vector<Rect> boxPlace(const Box& box, const std::vector<BoxItem>& items, Size client) {
  const Size least = boxMinimum(box, items);
  int stretchers = 0;
  for (const BoxItem& item : items) stretchers += item.stretch ? 1 : 0;
  // The height beyond everyone's least, shared by the stretching children;
  // the first ones take the odd pixels.
  const int extra = std::max(0, client.h - least.h);
  // For example, 10 spare pixels over 3 stretchers gives a share of 3 and odd 1, so the first
  // stretcher gets 4.
  const int share = stretchers ? extra / stretchers : 0;
  int odd = stretchers ? extra % stretchers : 0;

  // Clamped at zero for a narrow client; a fill-width child still gets at least its minWidth and
  // may then run past the right margin.
  const int inner = std::max(0, client.w - box.margins.left - box.margins.right);
  std::vector<Rect> out;
  out.reserve(items.size());
  int y = box.margins.top;
  for (const BoxItem& item : items) {
    Rect r;
    r.x = box.margins.left;
    r.y = y;
    r.w = item.fillWidth ? std::max(inner, item.minWidth) : item.width;
    r.h = item.height;
    if (item.stretch) {
      r.h += share;
      if (odd > 0) {
        ++r.h;
        --odd;
      }
    }
    out.push_back(r);
    y += r.h + box.spacing;
  }
  return out;
}

Size atLeast(Size current, Size floor) {
  return {std::max(current.w, floor.w), std::max(current.h, floor.h)};
}

BoxItem boxItemFor(WidgetKind kind, int minHeightDips, int textWidth, const TextMeasures& m) {
  BoxItem item;
  switch (kind) {
    case WidgetKind::ImageView:
      item.fillWidth = true;
      item.stretch = true;
      item.height = scaleToDpi(minHeightDips, m.dpi);
      break;
    case WidgetKind::Label:
      item.width = textWidth;
      item.height = m.lineHeight;
      break;
    case WidgetKind::ProgressBar:
      item.fillWidth = true;
      item.height = dialogUnitsY(14, m.lineHeight);
      break;
    case WidgetKind::PushButton: {
      // Room either side of the text, as a dialog's buttons have.
      const int padding = scaleToDpi(10, m.dpi);
      item.fillWidth = true;
      item.minWidth = textWidth + 2 * padding;
      // At 96 dpi with minHeight 44 and a 13-pixel line: max(44, 13 + 10) = 44.
      item.height = std::max(scaleToDpi(minHeightDips, m.dpi), m.lineHeight + padding);
      break;
    }
  }
  return item;
}

Size windowFloor(Size declaredDips, int dpi, Size content, Size frame) {
  return atLeast(scaleToDpi(declaredDips, dpi), {content.w + frame.w, content.h + frame.h});
}

Rect fitCentred(Size picture, Rect area) {
  if (picture.w <= 0 || picture.h <= 0 || area.w <= 0 || area.h <= 0) return {};
  Rect r;
  // Compare the aspect ratios without dividing: the width limits when
  // area.w / area.h <= picture.w / picture.h.
  if (static_cast<int64_t>(area.w) * picture.h <= static_cast<int64_t>(area.h) * picture.w) {
    r.w = area.w;
    // Keeps an extremely wide or tall picture at least one pixel thick.
    r.h = std::max(1, mulDiv(picture.h, area.w, picture.w));
  } else {
    r.h = area.h;
    r.w = std::max(1, mulDiv(picture.w, area.h, picture.h));
  }
  r.x = area.x + (area.w - r.w) / 2;
  r.y = area.y + (area.h - r.h) / 2;
  return r;
}

}  // namespace tavir::ui
