#include "win32-text.h"

#include <algorithm>

#include "console.h"

namespace tavir {
namespace {

struct Output {
  HANDLE handle = nullptr;
  bool console = false;  // a console window, as opposed to a file or pipe
};

const Output& output() {
  static const Output out = [] {
    Output o;
    o.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    o.console = o.handle && o.handle != INVALID_HANDLE_VALUE && GetConsoleMode(o.handle, &mode);
    return o;
  }();
  return out;
}

}  // namespace

void consoleInit() { output(); }

void consoleWrite(std::string_view text) {
  const Output& out = output();
  if (!out.handle || out.handle == INVALID_HANDLE_VALUE) return;
  if (out.console) {
    // The console shows UTF-16 whatever its code page is set to.
    std::wstring wide = win32::widen(text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD n = 0;
      size_t chunk = std::min<size_t>(rest.size(), 16384);
      // Never split a surrogate pair between two calls.
      if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
      if (!WriteConsoleW(out.handle, rest.data(), static_cast<DWORD>(chunk), &n, nullptr) || n == 0) return;
      rest.remove_prefix(n);
    }
    return;
  }
  // Files and pipes get the UTF-8 bytes unchanged, line feeds and all.
  while (!text.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), size_t{1} << 30));
    if (!WriteFile(out.handle, text.data(), chunk, &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

bool consoleReadChar(char* c) {
  // On a console in its usual line mode this returns only once Enter has
  // been pressed, then hands out the typed line one byte per call.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!in || in == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  return ReadFile(in, c, 1, &n, nullptr) && n == 1;
}

}  // namespace tavir
