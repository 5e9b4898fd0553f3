// The update pass both launchers run: each manifest entry in turn mapped to
// its local file, tested, and downloaded where it differs. The launchers
// only word what the pass tells them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "constants.h"
#include "manifest.h"

namespace tavir {

// Told what happens to each entry, on the pass's thread, in manifest order
// and in the order it happens. `index` is the entry's place in the list.
class UpdateObserver {
 public:
  virtual ~UpdateObserver() = default;
  // The entry names no file inside the game folder; nothing was tested.
  virtual void refused(size_t index, const FileEntry& entry, const std::string& err) = 0;
  // The local file has the entry's digest.
  virtual void current(size_t index, const FileEntry& entry) = 0;
  virtual void downloadStarted(size_t index, const FileEntry& entry) = 0;
  // The download's percentage after each piece (see download()).
  virtual void progress(size_t index, const FileEntry& entry, int64_t percent) = 0;
  virtual void downloaded(size_t index, const FileEntry& entry) = 0;
  virtual void failed(size_t index, const FileEntry& entry, const std::string& err) = 0;
};

struct UpdateCounts {
  int current = 0;
  int installed = 0;
  int failed = 0;  // refusals included
};

// Runs the pass over `files` below `base`.
UpdateCounts runUpdatePass(const std::filesystem::path& base, const std::vector<FileEntry>& files,
                           UpdateObserver& observer,
                           std::chrono::milliseconds downloadTimeout = kDownloadTimeout);

}  // namespace tavir
