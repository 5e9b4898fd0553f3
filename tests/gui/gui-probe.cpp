// tavir-gui-probe: looks at and pokes the launcher window from outside, the
// way a user would, for the end-to-end test (gui-e2e.sh). It must run in the
// same Wine session as the launcher. Commands:
//
//   wait-title TITLE TIMEOUT_MS     wait until the launcher window with TITLE exists
//   exists                          exit 0 if the launcher window exists
//   state                           print the widgets' state, one line each,
//                                   then the window's and widgets' geometry and
//                                   whether each label shows its whole text
//   wait CONDITION... TIMEOUT_MS    poll `state` until every CONDITION holds,
//                                   then print it; exit 1 (still printing) on timeout
//   click-play                      click PLAY (refused while it is disabled)
//   resize W H                      ask for a W x H window, keeping its place
//   close                           ask the window to close, as its close box does
//   record TIMEOUT_MS               print every change made to the widgets, as it
//                                   is made, until a launcher window has come and
//                                   gone; exit 1 on timeout
//
// A CONDITION is text that some line of `state` contains, or, after a "~",
// an ECMAScript regular expression that some line matches: ~^bar=[1-9]$.
// `record` prints "# recording" once it listens, then lines in the form of
// `state`'s ("status=Ready to play!", "bar=100", "button.enabled=1"); it needs
// tavir-gui-probe-hook.dll beside the probe. Output is UTF-8. Exit status 2
// means the window was not found or the command line was wrong.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "windowids.h"

namespace {

using namespace tavir::ui;  // the window's class, title and control ids
const wchar_t* const kWindowClass = kLauncherWindowClass;
const wchar_t* const kWindowTitle = kLauncherWindowTitle;
// Answer time allowed to the launcher's UI thread for one message; it may be
// blocked for a moment (the 0.8 s pause after PLAY).
const UINT kSendTimeoutMs = 3000;

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

HWND findLauncher(const std::wstring& title = kWindowTitle) {
  return FindWindowW(kWindowClass, title.c_str());
}

// Sends with a time limit, so that a hung launcher fails the probe instead of
// hanging it. Returns false when the message was not handled in time.
bool send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  DWORD_PTR out = 0;
  if (!SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &out)) {
    return false;
  }
  if (result) *result = static_cast<LRESULT>(out);
  return true;
}

std::string textOf(HWND control) {
  LRESULT length = 0;
  if (!send(control, WM_GETTEXTLENGTH, 0, 0, &length)) return "<no answer>";
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied);
  text.resize(static_cast<size_t>(copied));
  return utf8(text);
}

std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Where a control sits in its window's client area.
RECT boxOf(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Whether a label w x h shows all of its text: draws the text as a static
// text control draws it (DT_LEFT | DT_EXPANDTABS, clipped to its box) in the
// launcher's font, "MS Shell Dlg 2" at 8 points, then again with room to
// spare, and compares the pixels. A label too narrow for its text loses the
// text's end, or, as drawing sometimes breaks a line that does not fit, its
// last characters.
bool showsWholeText(HWND label, int w, int h) {
  std::wstring text = wide(textOf(label));
  if (w <= 0 || h <= 0) return text.empty();
  const int spare = 64;
  const int width = w + spare;
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontW(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                           0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg 2");
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> drawn;
  for (int room : {w, width}) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) break;
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const size_t size = static_cast<size_t>(width) * h * 4;
    std::fill_n(static_cast<uint8_t*>(bits), size, 0xff);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box{0, 0, room, h};
    // As the launcher draws its labels: one line, tabs expanded.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_SINGLELINE | DT_LEFT | DT_EXPANDTABS);
    GdiFlush();
    drawn.emplace_back(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  DeleteObject(font);
  return drawn.size() == 2 && drawn[0] == drawn[1];
}

// One line per widget, then the window's own rectangle and size and its
// client size, then each widget's box (x,y,w,h in the client area) and
// whether each label shows its whole text. A control that is missing shows
// as "<missing>".
std::string stateOf(HWND window) {
  std::string out;
  HWND realm = GetDlgItem(window, kRealmLabel);
  HWND status = GetDlgItem(window, kStatusLabel);
  HWND bar = GetDlgItem(window, kProgressBar);
  HWND button = GetDlgItem(window, kPlayButton);

  if (realm) {
    // The label's text colour, kept as a window property by the launcher.
    auto colour =
        static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropW(realm, kTextColourProp)));
    out += "realm=" + textOf(realm) + "|color=" + std::to_string(GetRValue(colour)) + "," +
           std::to_string(GetGValue(colour)) + "," + std::to_string(GetBValue(colour)) + "\n";
  } else {
    out += "realm=<missing>\n";
  }
  out += "status=" + (status ? textOf(status) : std::string("<missing>")) + "\n";
  LRESULT pos = -1;
  if (!bar || !send(bar, PBM_GETPOS, 0, 0, &pos)) pos = -1;
  out += "bar=" + std::to_string(pos) + "\n";
  if (button) {
    out += "button=" + textOf(button) + "|enabled=" + (IsWindowEnabled(button) ? "1" : "0") + "\n";
  } else {
    out += "button=<missing>\n";
  }
  RECT r{}, c{};
  GetWindowRect(window, &r);
  GetClientRect(window, &c);
  out += "window=" + rectText(r) + "\n";
  out += "size=" + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "\n";
  out += "client=" + std::to_string(c.right) + "x" + std::to_string(c.bottom) + "\n";
  const std::pair<const char*, int> boxes[] = {{"logo", kLogoView}, {"realm", kRealmLabel},
                                                {"status", kStatusLabel}, {"bar", kProgressBar},
                                                {"button", kPlayButton}};
  for (const auto& [name, id] : boxes) {
    HWND control = GetDlgItem(window, id);
    if (!control) continue;
    RECT b = boxOf(window, control);
    const int w = b.right - b.left;
    const int h = b.bottom - b.top;
    out += std::string(name) + ".box=" + std::to_string(b.left) + "," + std::to_string(b.top) +
           "," + std::to_string(w) + "," + std::to_string(h) + "\n";
    if (id == kRealmLabel || id == kStatusLabel) {
      out += std::string(name) + ".whole=" + (showsWholeText(control, w, h) ? "1" : "0") + "\n";
    }
  }
  return out;
}

bool holds(const std::string& state, const std::string& condition) {
  size_t start = 0;
  while (start < state.size()) {
    size_t end = state.find('\n', start);
    if (end == std::string::npos) end = state.size();
    std::string line = state.substr(start, end - start);
    if (condition.rfind('~', 0) == 0) {
      if (std::regex_search(line, std::regex(condition.substr(1)))) return true;
    } else if (line.find(condition) != std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Polls every 100 ms until `done` says yes or `timeoutMs` has passed; true
// when `done` said yes.
template <typename Done>
bool pollUntil(DWORD timeoutMs, Done done) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Wakes early for messages sent to this thread (the recorder's).
    DWORD pause = static_cast<DWORD>(std::min<ULONGLONG>(100, deadline - now));
    MsgWaitForMultipleObjects(0, nullptr, FALSE, pause, QS_SENDMESSAGE | QS_POSTMESSAGE);
  }
}

// The recorder: a message-only window that the hook library, loaded into
// the launcher, finds by its class and sends each change to.
const wchar_t kRecorderClass[] = L"TavirGuiProbeRecorder";

LRESULT CALLBACK recorderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    print(utf8(std::wstring(static_cast<const wchar_t*>(data->lpData),
                            data->cbData / sizeof(wchar_t))) +
          "\n");
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int record(DWORD timeoutMs) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = recorderProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kRecorderClass;
  RegisterClassW(&wc);
  if (!CreateWindowW(kRecorderClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                     nullptr)) {
    return 2;
  }
  std::wstring dll(MAX_PATH, L'\0');
  dll.resize(GetModuleFileNameW(nullptr, dll.data(), MAX_PATH));
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"tavir-gui-probe-hook.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  auto proc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                           GetProcAddress(module, "tavirProbeCallWndProc")))
                     : nullptr;
  HHOOK hook = proc ? SetWindowsHookExW(WH_CALLWNDPROC, proc, module, 0) : nullptr;
  if (!hook) {
    std::fputs("tavir-gui-probe: cannot hook the launcher's messages\n", stderr);
    return 2;
  }
  print("# recording\n");
  bool seen = false;
  bool done = pollUntil(timeoutMs, [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    bool open = findLauncher() != nullptr;
    seen = seen || open;
    return seen && !open;
  });
  UnhookWindowsHookEx(hook);
  return done ? 0 : 1;
}

int usage() {
  std::fputs(
      "usage: tavir-gui-probe wait-title TITLE TIMEOUT_MS | exists | state |\n"
      "       wait CONDITION... TIMEOUT_MS | click-play | resize W H | close |\n"
      "       record TIMEOUT_MS\n",
      stderr);
  return 2;
}

int notFound() {
  std::fputs("tavir-gui-probe: no launcher window\n", stderr);
  return 2;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string& command = args[0];

  if (command == "wait-title" && args.size() == 3) {
    std::wstring title = wide(args[1]);
    return pollUntil(std::stoul(args[2]), [&] { return findLauncher(title) != nullptr; }) ? 0 : 1;
  }
  if (command == "exists" && args.size() == 1) return findLauncher() ? 0 : 1;
  if (command == "record" && args.size() == 2) return record(std::stoul(args[1]));

  if (command == "wait" && args.size() >= 3) {
    std::vector<std::string> conditions(args.begin() + 1, args.end() - 1);
    std::string state;
    bool ok = pollUntil(std::stoul(args.back()), [&] {
      HWND window = findLauncher();
      state = window ? stateOf(window) : "<no window>\n";
      for (const std::string& c : conditions) {
        if (!holds(state, c)) return false;
      }
      return true;
    });
    print(state);
    return ok ? 0 : 1;
  }

  HWND window = findLauncher();
  if (!window) return notFound();
  if (command == "state" && args.size() == 1) {
    print(stateOf(window));
    return 0;
  }
  if (command == "click-play" && args.size() == 1) {
    HWND button = GetDlgItem(window, kPlayButton);
    if (!button || !IsWindowEnabled(button)) {
      std::fputs("tavir-gui-probe: PLAY is not enabled\n", stderr);
      return 1;
    }
    // Posted: the click handler pauses and closes the window, and the probe
    // has no reason to wait for that.
    return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (command == "resize" && args.size() == 3) {
    BOOL ok = SetWindowPos(window, nullptr, 0, 0, std::stoi(args[1]), std::stoi(args[2]),
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return ok ? 0 : 1;
  }
  if (command == "close" && args.size() == 1) {
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  return usage();
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n"
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  LocalFree(argv);
  try {
    return run(args);
  } catch (const std::exception&) {  // a number or a regular expression that does not parse
    return usage();
  }
}
