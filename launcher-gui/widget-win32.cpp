// The main window's child controls.
#include <string>

#include "win32-text.h"
#include "window-win32.h"
#include "windowids.h"

namespace tavir::ui {

// Reads the Widget pointer that makeChildren stores in GWLP_USERDATA. Messages that arrive before
// it is stored, such as those sent during CreateWindowExW, go to DefWindowProcW.
LRESULT CALLBACK Widget::imageViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Widget*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
      case WM_PAINT:
        self->paintPicture();
        return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Widget::paintPicture() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const Size area{client.right, client.bottom};
  // Drawn off screen first, so that the background never shows on its own
  // where the picture is about to be.
  HDC buffer = CreateCompatibleDC(dc);
  // No bitmap is made for an empty area. If either the memory DC or the bitmap cannot be made,
  // painting falls back to drawing straight on the window's DC, and the double buffering is lost.
  HBITMAP canvas = buffer && area.w > 0 && area.h > 0
                       ? CreateCompatibleBitmap(dc, area.w, area.h) : nullptr;
  HDC target = canvas ? buffer : dc;
  HGDIOBJ oldCanvas = canvas ? SelectObject(buffer, canvas) : nullptr;
  // No background of its own: the window's shows through.
  FillRect(target, &client, window_->backgroundBrush_);
  if (picture_) {
    const Rect fit = fitCentred(picture_->size(), {0, 0, area.w, area.h});
    HBITMAP scaled = fit.w > 0 ? picture_->at({fit.w, fit.h}) : nullptr;
    HDC source = scaled ? CreateCompatibleDC(dc) : nullptr;
    if (source) {
      HGDIOBJ old = SelectObject(source, scaled);
      const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      // AC_SRC_ALPHA blends by the bitmap's per-pixel alpha, so the background fill shows through
      // its transparent parts. Source and destination are both fit.w by fit.h, so nothing is
      // stretched here.
      GdiAlphaBlend(target, fit.x, fit.y, fit.w, fit.h, source, 0, 0, fit.w, fit.h, blend);
      SelectObject(source, old);
      DeleteDC(source);
    }
  }
  // The old bitmap is selected back into the buffer before the canvas is deleted, because a bitmap
  // must not be deleted while it is still selected into a DC.
  if (canvas) {
    BitBlt(dc, 0, 0, area.w, area.h, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, oldCanvas);
    DeleteObject(canvas);
  }
  if (buffer) DeleteDC(buffer);
  EndPaint(hwnd_, &ps);
}

void Widget::setText(std::string_view utf8) {
  SetWindowTextW(hwnd_, win32::widen(utf8).c_str());
  // Only labels and push buttons are measured by Window::measure, so the other kinds stop once the
  // text is set.
  if (kind_ != WidgetKind::Label && kind_ != WidgetKind::PushButton) return;
  // Labels are owner-drawn through WM_DRAWITEM, so new text shows only after an explicit repaint.
  if (kind_ == WidgetKind::Label) InvalidateRect(hwnd_, nullptr, TRUE);
  const int width = window_->measure(*this);
  // A relayout runs only when the width changes. Text going from "Ready" to "Ready" costs nothing,
  // while a longer status can make layOut enlarge the window to its new floor.
  if (width != textWidth_) {
    textWidth_ = width;
    window_->layOut();
  }
}

void Widget::setTextColour(Rgb colour) {
  colour_ = colourRef(colour);
  // The COLORREF is packed into the HANDLE-sized property value, the same way makeChildren stores
  // it.
  SetPropW(hwnd_, kTextColourProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(colour_)));
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Widget::setEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

void Widget::setPicture(const Bitmap& bitmap) {
  picture_ = std::make_shared<ScaledPicture>(bitmap);
  // No erase is asked for, because paintPicture fills the whole client area itself.
  InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT Widget::send(UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(hwnd_, message, wparam, lparam);
}

}  // namespace tavir::ui
