#include "updatepass.h"

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "file.h"
#include "gamefolder.h"
#include "hashahead.h"
#include "updateclient.h"

namespace tavir {
namespace {

// How far ahead of the pass the digests may run, in entries per worker.
constexpr size_t kAheadPerWorker = 4;
constexpr unsigned kMostWorkers = 32;

// The local paths that may be hashed ahead: those that no other entry
// names, in any spelling, as its file or as its .part. The pass itself
// writes the others, and each must be read as the entries before it left
// it; nor may a reader hold a file that a download is about to replace.
std::vector<fs::path> readableAhead(const std::vector<fs::path>& local) {
  std::map<fs::path::string_type, int> uses;
  for (const fs::path& path : local) {
    if (path.empty()) continue;
    ++uses[pathKey(path)];
    fs::path part = path;
    part += ".part";
    ++uses[pathKey(part)];
  }
  std::vector<fs::path> ahead(local.size());
  for (size_t i = 0; i < local.size(); ++i) {
    if (!local[i].empty() && uses[pathKey(local[i])] == 1) ahead[i] = local[i];
  }
  return ahead;
}

// One worker per core.
unsigned workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers); }

}  // namespace

UpdateCounts runUpdatePass(const fs::path& base, const std::vector<FileEntry>& files,
                           UpdateObserver& observer, std::chrono::milliseconds downloadTimeout) {
  std::vector<fs::path> local(files.size());
  std::vector<std::string> refusal(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!localPath(base, files[i].Dest, &local[i], &refusal[i])) local[i].clear();
  }
  std::unique_ptr<HashAhead> ahead;
  if (!files.empty()) {
    const unsigned n = workers();
    ahead = std::make_unique<HashAhead>(readableAhead(local), n, n * kAheadPerWorker,
                                        seekPenalty(base));
  }

  UpdateCounts counts;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileEntry& entry = files[i];
    std::string digest;
    bool known = ahead->take(i, &digest);
    if (local[i].empty()) {
      observer.refused(i, entry, refusal[i]);
      ++counts.failed;
      continue;
    }
    if (known ? digest == entry.SHA1 : matches(local[i], entry.SHA1)) {
      observer.current(i, entry);
      ++counts.current;
      continue;
    }
    observer.downloadStarted(i, entry);
    auto sink = [&](int64_t percent) { observer.progress(i, entry, percent); };
    std::string err;
    if (download(entry.URL, local[i], entry.Size, entry.SHA1, sink, &err, downloadTimeout)) {
      observer.downloaded(i, entry);
      ++counts.installed;
    } else {
      observer.failed(i, entry, err);
      ++counts.failed;
    }
  }
  return counts;
}

}  // namespace tavir
