// The windowed launcher's update pass, run once on a background thread: it
// reports through the status line and the progress bar, then turns the
// button into PLAY.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "launcherview.h"

namespace tavir {

using StatusFn = std::function<void(const std::string& text)>;
using ProgressFn = std::function<void(int64_t position)>;

// The update pass: manifest, each entry checked and fetched where it
// differs, realm list. Reports only through the two callbacks. Unless
// `manifestKeys` is empty, one of those PEM public keys must have signed the
// manifest.
void runUpdate(const std::filesystem::path& base, const std::string& manifestURL,
               const StatusFn& setStatus, const ProgressFn& setProgress,
               std::string_view manifestKeys = {});

// The worker task: the game check, runUpdate, and the ready state, all
// handed to the view's UI thread.
void runUpdateWorker(const std::filesystem::path& base, const std::string& manifestURL,
                     LauncherView& view, std::string_view manifestKeys = {});

}  // namespace tavir
