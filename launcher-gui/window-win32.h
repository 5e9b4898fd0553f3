// A thin window layer over Win32 for the launcher: one main window declared
// as a tree (a vertical box of image views, labels, progress bars and push
// buttons) and made in one call, and closures run on the UI thread through
// its queue (uiqueue.h). Pictures come from picture-win32.h.
//
// Everything here runs on the UI thread (the thread that made the window),
// except Window::post, which any thread may call. The window and its widgets
// are never freed: they live until the process ends, so references to them
// stay good in background threads that outlive the message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcherview.h"
#include "layout.h"
#include "picture-win32.h"
#include "uiqueue.h"

namespace tavir::ui {

class Window;
class CreationTrace;
struct WindowDecl;

inline COLORREF colourRef(Rgb c) { return RGB(c.r, c.g, c.b); }

// A child control of the main window (widget-win32.cpp).
class Widget {
 public:
  HWND hwnd() const { return hwnd_; }
  WidgetKind kind() const { return kind_; }

  // A label's or button's text. When the text's width changes the window is
  // laid out again, and widened when the text needs more room than it has.
  void setText(std::string_view utf8);
  // A label's text colour; also kept as the label's "TavirTextColor" window
  // property (a COLORREF) for anything that inspects the window.
  void setTextColour(Rgb colour);
  void setEnabled(bool enabled);
  // An image view's picture, drawn to fit its area.
  void setPicture(const Bitmap& bitmap);
  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  friend class Window;
  friend bool createWindow(const WindowDecl&, std::string*);
  static LRESULT CALLBACK imageViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void paintPicture();

  Window* window_ = nullptr;
  HWND hwnd_ = nullptr;
  WidgetKind kind_ = WidgetKind::Label;
  int minHeight_ = 0;  // device-independent pixels
  int textWidth_ = 0;  // pixels, in the window's current font
  COLORREF colour_ = 0;
  std::function<void()> onClick_;
  std::shared_ptr<ScaledPicture> picture_;  // image views only
};

// One child in the window's declaration.
struct WidgetDecl {
  WidgetKind kind = WidgetKind::Label;
  int id = 0;  // the control ID
  std::string text{};
  Rgb textColour{0, 0, 0};  // labels
  int minHeight = 0;        // image views and push buttons, device-independent pixels
  bool enabled = true;
  int rangeMin = 0, rangeMax = 100;  // progress bars
  std::function<void()> onClick{};   // push buttons
  Widget** ref = nullptr;            // filled in when the window is made
};

// The whole window. Sizes, margins and spacing are device-independent
// pixels; the window scales them to its monitor's resolution.
struct WindowDecl {
  std::wstring className;
  std::string title;
  Size size;     // the whole window, frame included, as asked for at creation
  Size minSize;  // the whole window
  Rgb background{0, 0, 0};
  Box layout;    // a vertical box
  std::vector<WidgetDecl> children;
  Window** ref = nullptr;  // filled in when the window is made
};

// Makes the window and its children, lays them out and shows the window.
// On failure *err holds what failed: a message, an empty line and the calls
// that failed, innermost first.
bool createWindow(const WindowDecl& decl, std::string* err);

class Window {
 public:
  HWND hwnd() const { return hwnd_; }

  // Synchronize, from any thread: queues `closure` and returns at once. The
  // UI thread runs queued closures in order once its message loop has
  // handled the wake-up message; while the system runs a modal loop of its
  // own (moving, sizing, a menu) they wait until it ends.
  void post(std::function<void()> closure);

  // SendMessage to the main window: waits until it has been handled.
  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam);

  // Runs the message loop until the window has been destroyed.
  void runMessageLoop();

 private:
  friend class Widget;
  friend bool createWindow(const WindowDecl&, std::string*);
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  bool makeChildren(const WindowDecl& decl, CreationTrace* trace);
  void useDpi(int dpi);
  int measure(const Widget& widget) const;
  void drawLabel(const Widget& widget, HDC dc, RECT rect) const;
  Box scaledBox() const;
  std::vector<BoxItem> boxItems() const;
  Size floor() const;
  void layOut();
  Widget* widgetOf(HWND hwnd) const;

  HWND hwnd_ = nullptr;
  Size minSize_;  // device-independent pixels
  Box layout_;
  COLORREF background_ = 0;
  HBRUSH backgroundBrush_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  int lineHeight_ = 0;
  int labelSlack_ = 0;
  bool ready_ = false;    // children made
  bool growing_ = false;  // enlarging the window to its floor
  std::vector<std::unique_ptr<Widget>> widgets_;
  // The queue wakes the UI thread with a message of its own.
  static constexpr UINT kWakeMessage = WM_APP + 1;
  UiQueue queue_{[this] { PostMessageW(hwnd_, kWakeMessage, 0, 0); }};
};

}  // namespace tavir::ui
