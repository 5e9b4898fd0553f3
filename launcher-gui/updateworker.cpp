#include "updateworker.h"

#include "gamefolder.h"
#include "updateclient.h"

namespace tavir {

void runUpdate(const std::filesystem::path& base, const std::string& manifestURL,
               const StatusFn& setStatus, const ProgressFn& setProgress,
               std::string_view manifestKeys) {
  setStatus("Checking for updates...");
  setProgress(0);
  Manifest manifest;
  std::string err;
  if (!fetchManifest(manifestURL, manifestKeys, &manifest, &err)) {
    setStatus("Update server unreachable - launching current version.");
    return;
  }
  const int64_t n = static_cast<int64_t>(manifest.Files.size());
  for (int64_t i = 0; i < n; ++i) {
    const FileEntry& entry = manifest.Files[static_cast<size_t>(i)];
    std::filesystem::path local;
    if (!localPath(base, entry.Dest, &local, &err)) {
      setStatus("Downloading " + entry.Name + " ...");
      continue;
    }
    if (matches(local, entry.SHA1)) {
      setProgress((i * 100 + 100) / n);
      continue;
    }
    setStatus("Downloading " + entry.Name + " ...");
    // A failed download shows nothing more; the old file stays.
    download(entry.URL, local, entry.Size, entry.SHA1, setProgress, &err);
  }
  if (realmUsable(manifest.Realm)) setRealmlist(base, manifest.Realm);
  setProgress(100);
}

void runUpdateWorker(const std::filesystem::path& base, const std::string& manifestURL,
                     LauncherView& view, std::string_view manifestKeys) {
  if (!gamePresent(base)) {
    view.post([&view] {
      view.setStatusText("Put this launcher in your WoW folder (next to Wow.exe).");
    });
    return;
  }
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
