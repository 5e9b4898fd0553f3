// What the launcher's window and its controls are found by from outside:
// the tests' probe reads and clicks the window through these.
#pragma once

namespace tavir::ui {

inline constexpr wchar_t kLauncherWindowClass[] = L"TavirLauncherWindow";
inline constexpr wchar_t kLauncherWindowTitle[] = L"Tavir WoW Launcher";
// A label's text colour (a COLORREF), kept as a property of its window.
inline constexpr wchar_t kTextColourProp[] = L"TavirTextColor";

enum ControlId {
  kLogoView = 100,
  kRealmLabel = 101,
  kStatusLabel = 102,
  kProgressBar = 103,
  kPlayButton = 104,
};

}  // namespace tavir::ui
