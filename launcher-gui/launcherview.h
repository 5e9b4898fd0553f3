// The launcher window as its background tasks see it. Tasks never touch a
// widget themselves: they hand closures to post(), which runs them on the UI
// thread in the order they were handed over. The set* calls are for those
// closures, on the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavir {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kRealmOnline{90, 210, 130};
inline constexpr Rgb kRealmDown{220, 90, 90};

class LauncherView {
 public:
  virtual ~LauncherView() = default;

  // Queues `closure` for the UI thread and returns at once.
  virtual void post(std::function<void()> closure) = 0;

  virtual void setStatusText(const std::string& text) = 0;
  virtual void setProgress(int64_t position) = 0;
  virtual void setPlayButton(const std::string& text, bool enabled) = 0;
  virtual void setRealmText(const std::string& text, Rgb colour) = 0;
};

}  // namespace tavir
