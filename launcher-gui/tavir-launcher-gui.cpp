// tavir-launcher-gui: the launcher with a window. It brings the game client
// folder it sits in up to date in the background while showing its progress,
// and starts the game when the player presses PLAY.
#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "buildconfig.h"
#include "constants.h"
#include "file.h"
#include "gamefolder.h"
#include "launcherview.h"
#include "realmline.h"
#include "updateworker.h"
#include "win32-text.h"
#include "window-win32.h"
#include "windowids.h"

#include <commctrl.h>

namespace {

using namespace tavir::ui;  // WidgetKind, the window's class, title and control ids

const tavir::Rgb kBackground{16, 18, 32};
const tavir::Rgb kRealmChecking{150, 156, 190};
const tavir::Rgb kStatusColour{210, 214, 235};

struct Widgets {
  tavir::ui::Window* window = nullptr;
  tavir::ui::Widget* logo = nullptr;
  tavir::ui::Widget* realm = nullptr;
  tavir::ui::Widget* status = nullptr;
  tavir::ui::Widget* bar = nullptr;
  tavir::ui::Widget* button = nullptr;
};

// The window as the background tasks see it.
class WindowView : public tavir::LauncherView {
 public:
  explicit WindowView(const Widgets& w) : w_(w) {}

  void post(std::function<void()> closure) override { w_.window->post(std::move(closure)); }
  void setStatusText(const std::string& text) override { w_.status->setText(text); }
  void setProgress(int64_t position) override {
    // The control clamps to its range; only the int it takes limits this.
    const auto p = static_cast<int>(std::clamp<int64_t>(position, INT_MIN, INT_MAX));
    w_.bar->send(PBM_SETPOS, static_cast<WPARAM>(p), 0);
  }
  void setPlayButton(const std::string& text, bool enabled) override {
    w_.button->setText(text);
    w_.button->setEnabled(enabled);
  }
  void setRealmText(const std::string& text, tavir::Rgb colour) override {
    w_.realm->setText(text);
    w_.realm->setTextColour(colour);
  }

 private:
  Widgets w_;
};

tavir::ui::WindowDecl launcherWindow(Widgets* w, std::function<void()> onPlay) {
  tavir::ui::WindowDecl decl;
  decl.className = kLauncherWindowClass;
  decl.title = tavir::win32::narrow(kLauncherWindowTitle);
  decl.size = {540, 360};
  decl.minSize = {540, 360};
  decl.background = kBackground;
  decl.layout = {{20, 16, 20, 16}, 12};
  decl.children = {
      {.kind = WidgetKind::ImageView, .id = kLogoView, .minHeight = 210, .ref = &w->logo},
      {.kind = WidgetKind::Label, .id = kRealmLabel, .text = "Realm: checking...",
       .textColour = kRealmChecking, .ref = &w->realm},
      {.kind = WidgetKind::Label, .id = kStatusLabel, .text = "Starting...",
       .textColour = kStatusColour, .ref = &w->status},
      {.kind = WidgetKind::ProgressBar, .id = kProgressBar, .rangeMin = 0, .rangeMax = 100,
       .ref = &w->bar},
      {.kind = WidgetKind::PushButton, .id = kPlayButton, .text = "checking...", .minHeight = 44,
       .enabled = false, .onClick = std::move(onPlay), .ref = &w->button},
  };
  decl.ref = &w->window;
  return decl;
}

// The logo PNG built into the program (resource "TAVIR_LOGO"); empty when
// it cannot be found.
std::string_view builtInLogo() {
  HRSRC found = FindResourceW(nullptr, L"TAVIR_LOGO", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const char*>(bytes), SizeofResource(nullptr, found)};
}

void showLogo(tavir::ui::Widget& view) {
  tavir::ui::Image image;
  tavir::ui::Bitmap bitmap;
  std::string err;  // either failure leaves the view empty
  if (tavir::ui::decodePng(builtInLogo(), &image, &err) &&
      tavir::ui::makeBitmap(image, 96, &bitmap, &err)) {
    view.setPicture(bitmap);
  }
}

template <typename Task>
void startTask(Task task) {
  auto guarded = [task] {
    try {
      task();
    } catch (const std::exception&) {
      // Out of memory, say: the task ends, the window stays usable.
    }
  };
  try {
    std::thread(guarded).detach();
  } catch (const std::exception&) {
    // No thread to be had: the window works on without that task.
  }
}

void run() {
  // Both tasks keep references to these for as long as the process lives,
  // so they are never destroyed: ExitProcess ends the tasks first.
  static const std::filesystem::path base = tavir::launcherFolder();
  static Widgets widgets;

  auto onPlay = [] {
    tavir::clearWDBCache(base);
    std::string err;
    tavir::startGame(base, &err);  // closes all the same when the game fails to start
    std::this_thread::sleep_for(tavir::kWindowStartPause);
    widgets.window->send(WM_CLOSE, 0, 0);
  };
  std::string err;
  if (!tavir::ui::createWindow(launcherWindow(&widgets, onPlay), &err)) {
    std::string ignored;  // nothing more can be done when this fails
    tavir::writeWholeFile(base / "launcher-error.txt", err, 0644, &ignored);
    return;
  }
  showLogo(*widgets.logo);

  static WindowView view(widgets);
  startTask([] { tavir::runRealmPoller(tavir::kStatusURL, view); });
  startTask([] { tavir::runUpdateWorker(base, tavir::kManifestURL, view, tavir::kManifestKeys); });
  widgets.window->runMessageLoop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  try {
    run();
  } catch (const std::exception&) {
    // Out of memory, say: the launcher ends quietly, as on every other path.
  }
  // Ends the background tasks wherever they are, before anything they use
  // could be torn down.
  ExitProcess(0);
}
