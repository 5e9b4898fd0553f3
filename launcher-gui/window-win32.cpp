#include "window-win32.h"

#include <commctrl.h>

#include <exception>

#include "win32-text.h"
#include "windowids.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tavir::ui {

// The calls that failed while making the window, innermost first, and the
// first error code, which names the cause.
class CreationTrace {
 public:
  bool fail(const std::string& call) {
    const DWORD code = GetLastError();
    if (!code_) code_ = code;
    lines_ += call + " failed: error " + std::to_string(code) + "\n";
    return false;
  }
  // What the failing calls were part of.
  void within(const std::string& what) { lines_ += "in " + what + "\n"; }
  std::string text(const std::string& headline) const {
    std::string cause = code_ ? win32::systemMessage(code_) : "the system gave no reason";
    std::string calls = lines_;
    if (!calls.empty()) calls.pop_back();  // the last line's break
    return headline + ": " + cause + "\n\n" + calls;
  }

 private:
  DWORD code_ = 0;
  std::string lines_;
};

namespace {

const wchar_t kImageViewClass[] = L"TavirImageView";

// The per-monitor DPI calls exist from Windows 10 1607 on; older systems get
// the system-wide resolution.
template <typename Fn>
Fn user32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  FARPROC proc = user32 ? GetProcAddress(user32, name) : nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

int systemDpi() {
  using Fn = UINT(WINAPI*)();
  static const Fn getDpiForSystem = user32Function<Fn>("GetDpiForSystem");
  if (getDpiForSystem) return static_cast<int>(getDpiForSystem());
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int dpiOf(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn getDpiForWindow = user32Function<Fn>("GetDpiForWindow");
  int dpi = getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

// What the title bar and borders add to a client area of the window's style.
Size frameOf(HWND hwnd, int dpi) {
  using Fn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const Fn adjustForDpi = user32Function<Fn>("AdjustWindowRectExForDpi");
  RECT r{0, 0, 0, 0};
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if (!(adjustForDpi && adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))) {
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  }
  return {r.right - r.left, r.bottom - r.top};
}

Size windowSize(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

std::wstring textOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return text;
}

bool registerClass(const wchar_t* name, WNDPROC proc, UINT style, HBRUSH background,
                   CreationTrace* trace) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
  return trace->fail("RegisterClassExW(\"" + win32::narrow(name) + "\")");
}

}  // namespace

bool createWindow(const WindowDecl& decl, std::string* err) {
  CreationTrace trace;
  const std::string headline = "Cannot create the window \"" + decl.title + "\"";
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&controls)) trace.fail("InitCommonControlsEx");

  auto* window = new Window;  // lives until the process ends
  window->minSize_ = decl.minSize;
  window->layout_ = decl.layout;
  window->background_ = colourRef(decl.background);
  window->backgroundBrush_ = CreateSolidBrush(window->background_);
  if (!window->backgroundBrush_) trace.fail("CreateSolidBrush");

  // The resolution is only known for sure once the window is on a monitor;
  // the system's is the best guess until then.
  const Size initial = scaleToDpi(decl.size, systemDpi());
  bool ok = window->backgroundBrush_ &&
            registerClass(decl.className.c_str(), Window::windowProc, 0,
                          window->backgroundBrush_, &trace) &&
            registerClass(kImageViewClass, Widget::imageViewProc, CS_HREDRAW | CS_VREDRAW,
                          nullptr, &trace);
  if (ok) {
    HWND hwnd = CreateWindowExW(0, decl.className.c_str(), win32::widen(decl.title).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, initial.w, initial.h, nullptr, nullptr,
                                GetModuleHandleW(nullptr), window);
    ok = hwnd || trace.fail("CreateWindowExW(\"" + win32::narrow(decl.className) + "\")");
  }
  ok = ok && window->makeChildren(decl, &trace);
  if (!ok) {
    if (window->hwnd_) DestroyWindow(window->hwnd_);
    trace.within("createWindow(\"" + decl.title + "\")");
    *err = trace.text(headline);
    return false;
  }

  window->ready_ = true;
  const int dpi = dpiOf(window->hwnd_);
  if (dpi != systemDpi()) {
    const Size scaled = scaleToDpi(decl.size, dpi);
    SetWindowPos(window->hwnd_, nullptr, 0, 0, scaled.w, scaled.h,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  window->layOut();
  if (decl.ref) *decl.ref = window;
  ShowWindow(window->hwnd_, SW_SHOWDEFAULT);
  UpdateWindow(window->hwnd_);
  return true;
}

bool Window::makeChildren(const WindowDecl& decl, CreationTrace* trace) {
  useDpi(dpiOf(hwnd_));
  if (!font_) return trace->fail("CreateFontIndirectW(" + win32::narrow(kDialogFontFace) + ")");
  for (const WidgetDecl& child : decl.children) {
    const wchar_t* className = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (child.kind) {
      case WidgetKind::ImageView:
        className = kImageViewClass;
        break;
      case WidgetKind::Label:
        // Drawn by the window (WM_DRAWITEM) with the very DrawText call that
        // measures it, so a label exactly as wide as its text shows all of
        // it (Wine's own static control drops the last letters then).
        // Single line, no ellipsis; '&' works as in any static text.
        className = WC_STATICW;
        style |= SS_OWNERDRAW;
        break;
      case WidgetKind::ProgressBar:
        className = PROGRESS_CLASSW;
        break;
      case WidgetKind::PushButton:
        className = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
    }
    auto widget = std::make_unique<Widget>();
    widget->window_ = this;
    widget->kind_ = child.kind;
    widget->minHeight_ = child.minHeight;
    widget->colour_ = colourRef(child.textColour);
    widget->onClick_ = child.onClick;
    widget->hwnd_ = CreateWindowExW(0, className, win32::widen(child.text).c_str(), style, 0, 0, 0,
                                    0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.id)),
                                    GetModuleHandleW(nullptr), nullptr);
    if (!widget->hwnd_) {
      return trace->fail("CreateWindowExW(\"" + win32::narrow(className) + "\", id " +
                         std::to_string(child.id) + ")");
    }
    HWND hwnd = widget->hwnd_;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(widget.get()));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (!child.enabled) EnableWindow(hwnd, FALSE);
    if (child.kind == WidgetKind::ProgressBar) {
      SendMessageW(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(child.rangeMin), child.rangeMax);
      SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(child.rangeMin), 0);
    }
    if (child.kind == WidgetKind::Label) {
      SetPropW(hwnd, kTextColourProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(widget->colour_)));
    }
    widget->textWidth_ = measure(*widget);
    if (child.ref) *child.ref = widget.get();
    widgets_.push_back(std::move(widget));
  }
  return true;
}

void Window::useDpi(int dpi) {
  dpi_ = dpi;
  LOGFONTW lf{};
  lf.lfHeight = dialogFontHeight(dpi);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  wcsncpy(lf.lfFaceName, kDialogFontFace, LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return;  // the old font serves on
  for (const auto& widget : widgets_) {
    SendMessageW(widget->hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (font_) DeleteObject(font_);
  font_ = font;

  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  lineHeight_ = tm.tmHeight;
  // DrawText can need a pixel or two more to draw a line than its
  // DT_CALCRECT measure of it (Wine's does, for a last letter's overhang); a
  // label gets one average character more so that its last letter shows.
  labelSlack_ = tm.tmAveCharWidth;
  for (const auto& widget : widgets_) widget->textWidth_ = measure(*widget);
}

namespace {
constexpr UINT kLabelFormat = DT_SINGLELINE | DT_LEFT | DT_EXPANDTABS;
}  // namespace

// A label on the window's background, in its colour; the underline of a
// mnemonic shows only while the system shows keyboard cues.
void Window::drawLabel(const Widget& widget, HDC dc, RECT rect) const {
  FillRect(dc, &rect, backgroundBrush_);
  const std::wstring text = textOf(widget.hwnd_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, widget.colour_);
  HGDIOBJ old = SelectObject(dc, font_);
  UINT format = kLabelFormat | DT_NOCLIP;
  if (SendMessageW(widget.hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) format |= DT_HIDEPREFIX;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  SelectObject(dc, old);
}

// The width of the widget's text on one line in the window's font, with
// '&' taken as static controls and buttons take it.
int Window::measure(const Widget& widget) const {
  if (widget.kind_ != WidgetKind::Label && widget.kind_ != WidgetKind::PushButton) return 0;
  const std::wstring text = textOf(widget.hwnd_);
  if (text.empty()) return 0;
  HDC dc = GetDC(widget.hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | kLabelFormat);
  SelectObject(dc, old);
  ReleaseDC(widget.hwnd_, dc);
  return r.right - r.left + (widget.kind_ == WidgetKind::Label ? labelSlack_ : 0);
}

Size Window::floor() const {
  const std::vector<BoxItem> items = boxItems();
  const Size content = boxMinimum(scaledBox(), items);
  return windowFloor(minSize_, dpi_, content, frameOf(hwnd_, dpi_));
}

Box Window::scaledBox() const { return {scaleToDpi(layout_.margins, dpi_), scaleToDpi(layout_.spacing, dpi_)}; }

std::vector<BoxItem> Window::boxItems() const {
  std::vector<BoxItem> items;
  for (const auto& widget : widgets_) {
    items.push_back(boxItemFor(widget->kind_, widget->minHeight_, widget->textWidth_,
                               {dpi_, lineHeight_}));
  }
  return items;
}

void Window::layOut() {
  if (!ready_ || IsIconic(hwnd_)) return;
  // A window smaller than its content needs is enlarged first; the WM_SIZE
  // that follows places the children once more, at the final size.
  if (!growing_ && !IsZoomed(hwnd_)) {
    const Size now = windowSize(hwnd_);
    const Size least = floor();
    if (now.w < least.w || now.h < least.h) {
      const Size grown = atLeast(now, least);
      growing_ = true;
      SetWindowPos(hwnd_, nullptr, 0, 0, grown.w, grown.h,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      growing_ = false;
    }
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  const std::vector<Rect> rects = boxPlace(scaledBox(), boxItems(), {client.right, client.bottom});
  HDWP batch = BeginDeferWindowPos(static_cast<int>(rects.size()));
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (batch) batch = DeferWindowPos(batch, widgets_[i]->hwnd_, nullptr, r.x, r.y, r.w, r.h, flags);
    if (!batch) SetWindowPos(widgets_[i]->hwnd_, nullptr, r.x, r.y, r.w, r.h, flags);
  }
  if (batch) EndDeferWindowPos(batch);
}

Widget* Window::widgetOf(HWND hwnd) const {
  for (const auto& widget : widgets_) {
    if (widget->hwnd_ == hwnd) return widget.get();
  }
  return nullptr;
}

void Window::post(std::function<void()> closure) { queue_.post(std::move(closure)); }

LRESULT Window::send(UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(hwnd_, message, wparam, lparam);
}

void Window::runMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab, Space and Enter reach the button as in a dialog.
    if (IsWindow(hwnd_) && IsDialogMessageW(hwnd_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK Window::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Per-monitor awareness of the first kind (Windows 10 1607) scales the
    // title bar only when asked to.
    using Fn = BOOL(WINAPI*)(HWND);
    static const Fn enableScaling = user32Function<Fn>("EnableNonClientDpiScaling");
    if (enableScaling) enableScaling(hwnd);
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    // No exception may unwind through the system's frames.
    try {
      return self->handle(message, wparam, lparam);
    } catch (const std::exception&) {
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO:
      if (ready_) {
        const Size least = floor();
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {least.w, least.h};
        return 0;
      }
      break;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) layOut();
      return 0;
    case WM_DPICHANGED: {
      useDpi(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      growing_ = true;  // the suggested rectangle first, then the floor
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      growing_ = false;
      layOut();
      RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels draw on the window's own background colour.
      const Widget* widget = widgetOf(reinterpret_cast<HWND>(lparam));
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, background_);
      if (widget) SetTextColor(dc, widget->colour_);
      return reinterpret_cast<LRESULT>(backgroundBrush_);
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(backgroundBrush_);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      const Widget* widget = widgetOf(item->hwndItem);
      if (!widget || widget->kind_ != WidgetKind::Label) break;
      drawLabel(*widget, item->hDC, item->rcItem);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && lparam) {
        const Widget* widget = widgetOf(reinterpret_cast<HWND>(lparam));
        if (widget && widget->onClick_) widget->onClick_();
        return 0;
      }
      break;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
      queue_.hold();
      break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      queue_.release();
      break;
    case kWakeMessage:
      queue_.runQueued();
      return 0;
    case WM_DESTROY:
      for (const auto& widget : widgets_) RemovePropW(widget->hwnd_, kTextColourProp);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace tavir::ui
