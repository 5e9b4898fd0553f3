// tavir-gui-probe-hook.dll: the half of `tavir-gui-probe record` that runs
// inside the launcher. The probe installs tavirProbeCallWndProc as a global
// WH_CALLWNDPROC hook, so the system loads this library into the launcher and
// calls it for each message sent there. Each text, position or enabled-state
// change of a launcher control is passed on to the probe's recorder window
// with WM_COPYDATA, at once and in order, so that changes the user never gets
// to see (a text replaced by the next one before the window repaints) are
// recorded all the same.
//
// Only the Win32 API is used: the library needs no C++ runtime of its own
// wherever it is loaded.
#include <windows.h>
#include <commctrl.h>

namespace {

const wchar_t kLauncherClass[] = L"TavirLauncherWindow";
const wchar_t kRecorderClass[] = L"TavirGuiProbeRecorder";

// "status=", "bar=" and so on: the names that `tavir-gui-probe state` uses.
const wchar_t* nameOf(int controlId) {
  switch (controlId) {
    case 101: return L"realm";
    case 102: return L"status";
    case 103: return L"bar";
    case 104: return L"button";
    default: return nullptr;
  }
}

bool isLauncherControl(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  wchar_t cls[64];
  return parent && GetClassNameW(parent, cls, 64) && lstrcmpW(cls, kLauncherClass) == 0;
}

void report(const CWPSTRUCT& msg) {
  const wchar_t* name = nameOf(GetDlgCtrlID(msg.hwnd));
  if (!name || !isLauncherControl(msg.hwnd)) return;
  wchar_t line[1024];
  if (msg.message == WM_SETTEXT) {
    wsprintfW(line, L"%s=", name);
    int used = lstrlenW(line);
    auto text = reinterpret_cast<const wchar_t*>(msg.lParam);
    lstrcpynW(line + used, text ? text : L"", 1024 - used);
  } else if (msg.message == PBM_SETPOS) {
    wsprintfW(line, L"%s=%d", name, static_cast<int>(msg.wParam));
  } else {
    wsprintfW(line, L"%s.enabled=%d", name, msg.wParam ? 1 : 0);
  }
  HWND recorder = FindWindowExW(HWND_MESSAGE, nullptr, kRecorderClass, nullptr);
  if (!recorder) return;
  COPYDATASTRUCT data{0, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), line};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(recorder, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      2000, &ignored);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK tavirProbeCallWndProc(int code, WPARAM wparam,
                                                                       LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto& msg = *reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (msg.message == WM_SETTEXT || msg.message == PBM_SETPOS || msg.message == WM_ENABLE) {
      report(msg);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
