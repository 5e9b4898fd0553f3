/*
 * Runs one update of the game folder, reporting through two callbacks, then tells the view the
 * game can start. runUpdateWorker checks the folder and wraps the view's setters so each report is
 * posted to the UI thread, then calls runUpdate. runUpdate fetches the manifest and passes its
 * files to runUpdatePass with WorkerReports as observer. It then applies the manifest's realm when
 * realmUsable accepts it. Once runUpdate returns, PLAY is enabled, even after a failed manifest
 * fetch.
 */
#include "updateworker.h"

#include "gamefolder.h"
#include "updateclient.h"
#include "updatepass.h"

namespace tavir {
namespace {

// The status line names the entry being fetched (or refused); the bar
// follows each download, and the share of entries done for current ones.
class WorkerReports : public UpdateObserver {
 public:
  WorkerReports(size_t entries, const StatusFn& setStatus, const ProgressFn& setProgress)
      : entries_(static_cast<int64_t>(entries)), setStatus_(setStatus), setProgress_(setProgress) {}

  void refused(size_t, const FileEntry& entry, const std::string&) override {
    setStatus_("Downloading " + entry.Name + " ...");
  }
  void current(size_t index, const FileEntry&) override {
    // With 4 entries, index 1 gives (100 + 100) / 4 = 50, counting entries 0 and 1 as done.
    setProgress_((static_cast<int64_t>(index) * 100 + 100) / entries_);
  }
  void downloadStarted(size_t, const FileEntry& entry) override {
    setStatus_("Downloading " + entry.Name + " ...");
  }
  void progress(size_t, const FileEntry&, int64_t percent) override { setProgress_(percent); }
  // A finished or failed download shows nothing more; a failed one leaves
  // the old file.
  void downloaded(size_t, const FileEntry&) override {}
  void failed(size_t, const FileEntry&, const std::string&) override {}

 private:
  int64_t entries_;
  // These are references: the callbacks must outlive this object, as runUpdate's parameters do.
  const StatusFn& setStatus_;
  const ProgressFn& setProgress_;
};

}  // namespace

void runUpdate(const std::filesystem::path& base, const std::string& manifestURL,
               const StatusFn& setStatus, const ProgressFn& setProgress,
               std::string_view manifestKeys) {
  setStatus("Checking for updates...");
  setProgress(0);
  Manifest manifest;
  std::string err;
  if (!fetchManifest(manifestURL, manifestKeys, &manifest, &err)) {
    // Progress stays at the 0 set above, and the worker still goes on to post "Ready to play!".
    setStatus("Update server unreachable - launching current version.");
    return;
  }
  WorkerReports reports(manifest.Files.size(), setStatus, setProgress);
  runUpdatePass(base, manifest.Files, reports);
  // The realm is written only after the file pass has finished.
  if (realmUsable(manifest.Realm)) setRealmlist(base, manifest.Realm);
  setProgress(100);
}

void runUpdateWorker(const std::filesystem::path& base, const std::string& manifestURL,
                     LauncherView& view, std::string_view manifestKeys) {
  if (!gamePresent(base)) {
    // The manifest is never fetched here, and PLAY stays disabled.
    view.post([&view] {
      view.setStatusText("Put this launcher in your WoW folder (next to Wow.exe).");
    });
    return;
  }
  // Each report is posted as a closure that copies its text or percentage, so this background
  // thread never touches a widget itself.
  runUpdate(
      base, manifestURL,
      [&view](const std::string& text) { view.post([&view, text] { view.setStatusText(text); }); },
      [&view](int64_t p) { view.post([&view, p] { view.setProgress(p); }); }, manifestKeys);
  view.post([&view] {
    view.setStatusText("Ready to play!");
    view.setProgress(100);
    view.setPlayButton("PLAY", true);
  });
}

}  // namespace tavir
