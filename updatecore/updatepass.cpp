#include "updatepass.h"

#include "gamefolder.h"
#include "updateclient.h"

namespace tavir {

UpdateCounts runUpdatePass(const std::filesystem::path& base, const std::vector<FileEntry>& files,
                           UpdateObserver& observer, std::chrono::milliseconds downloadTimeout) {
  UpdateCounts counts;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileEntry& entry = files[i];
    std::filesystem::path local;
    std::string err;
    if (!localPath(base, entry.Dest, &local, &err)) {
      observer.refused(i, entry, err);
      ++counts.failed;
      continue;
    }
    if (matches(local, entry.SHA1)) {
      observer.current(i, entry);
      ++counts.current;
      continue;
    }
    observer.downloadStarted(i, entry);
    auto sink = [&](int64_t percent) { observer.progress(i, entry, percent); };
    if (download(entry.URL, local, entry.Size, entry.SHA1, sink, &err, downloadTimeout)) {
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
