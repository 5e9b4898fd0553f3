// tavir-manifest --check
#include "check.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "casefold.h"
#include "constants.h"
#include "gamefolder.h"
#include "http.h"
#include "progress.h"
#include "sha1.h"
#include "text.h"
#include "updateclient.h"
#include "url.h"

namespace tavir {
namespace {

// Entries fetched at once: enough to hide the latency of small files,
// few enough not to look like an attack to the server.
constexpr size_t kParallel = 4;

// What the workers share: the tally, the progress line and the output.
class CheckReport {
 public:
  CheckReport(std::ostream& out, std::ostream& err, bool showProgress,
              const std::vector<FileEntry>& files)
      : out_(out), progress_(err, showProgress, "checked", files.size(), totalSize(files)) {}

  void addBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.add(bytes, 0);
  }

  // One entry done: right when `problem` is empty.
  void done(const FileEntry& e, const std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.add(0, 1);
    if (problem.empty()) return;
    ++wrong_;
    progress_.clear();
    out_ << "wrong: " << inQuotes(e.Dest) << " (" << shown(e.Name) << ") "
         << shown(redactPassword(e.URL, e.URL)) << ": " << problem << "\n"
         << std::flush;
  }

  size_t wrong() const { return wrong_; }
  void finish() { progress_.clear(); }

 private:
  static uint64_t totalSize(const std::vector<FileEntry>& files) {
    uint64_t total = 0;
    for (const FileEntry& e : files) total += e.Size > 0 ? static_cast<uint64_t>(e.Size) : 0;
    return total;
  }

  std::mutex mutex_;
  std::ostream& out_;
  ProgressLine progress_;
  size_t wrong_ = 0;
};

// Takes in one entry's body: its status, size and SHA-1. A body longer than
// the entry says is cut short, since it is wrong whatever follows.
class EntryReceiver : public HttpReceiver {
 public:
  EntryReceiver(int64_t size, CheckReport& report) : size_(size), report_(report) {}

  bool onStatus(int status) override {
    if (status == 200) return true;
    problem = "HTTP " + std::to_string(status);
    return false;
  }

  bool onPiece(const char* data, size_t size) override {
    received += static_cast<int64_t>(size);
    report_.addBytes(size);
    if (received > size_) {
      problem = "more than the " + std::to_string(size_) + " bytes the manifest says";
      return false;
    }
    sha.update(data, size);
    return true;
  }

  int64_t received = 0;
  Sha1 sha;
  std::string problem;

 private:
  int64_t size_;
  CheckReport& report_;
};

// What is wrong with what the entry's address serves; "" when nothing.
std::string servedProblem(const FileEntry& e, CheckReport& report) {
  EntryReceiver receiver(e.Size, report);
  std::string why;
  switch (httpGet(e.URL, kDownloadTimeout, receiver, &why)) {
    case HttpResult::Failed: return why;
    case HttpResult::Stopped: return receiver.problem;
    case HttpResult::Ok: break;
  }
  if (receiver.received != e.Size) {
    return std::to_string(receiver.received) + " bytes, the manifest says " +
           std::to_string(e.Size);
  }
  std::string digest = receiver.sha.hexDigest();
  if (digest != e.SHA1) return "SHA-1 " + digest + ", the manifest says " + e.SHA1;
  return "";
}

// Problems found in the manifest itself, by entry: paths the launcher
// refuses, and paths that are one file on Windows.
std::map<size_t, std::string> listingProblems(const std::vector<FileEntry>& files) {
  std::map<size_t, std::string> problems;
  std::map<std::string, size_t> byUpper;
  for (size_t k = 0; k < files.size(); ++k) {
    std::filesystem::path local;
    std::string why;
    if (!localPath("client", files[k].Dest, &local, &why)) {
      problems[k] = "the launcher refuses its path: " + why;
      continue;
    }
    auto [it, added] = byUpper.emplace(windowsUpper(files[k].Dest), k);
    if (!added) {
      problems[k] = "Windows keeps it in one file with " + inQuotes(files[it->second].Dest);
    }
  }
  return problems;
}

void checkAll(const std::vector<FileEntry>& files, CheckReport& report) {
  const std::map<size_t, std::string> listed = listingProblems(files);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t k = next++; k < files.size(); k = next++) {
      auto found = listed.find(k);
      report.done(files[k], found != listed.end() ? found->second : servedProblem(files[k], report));
    }
  };
  std::vector<std::thread> workers;
  for (size_t n = 0; n < std::min(kParallel, files.size()); ++n) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
  report.finish();
}

}  // namespace

int runCheck(const std::string& manifestURL, const std::string& keys, std::ostream& out,
             std::ostream& err, bool showProgress) {
  const std::string shownURL = shown(redactPassword(manifestURL, manifestURL));
  Manifest manifest;
  std::string why;
  if (!fetchManifest(manifestURL, keys, &manifest, &why)) {
    err << "tavir-manifest: cannot read the manifest at " << shownURL << ": " << why << "\n";
    return 1;
  }
  if (manifest.Files.empty()) err << "tavir-manifest: warning: the manifest lists no files\n";
  CheckReport report(out, err, showProgress, manifest.Files);
  checkAll(manifest.Files, report);
  const size_t total = manifest.Files.size();
  out << "Checked " << total << (total == 1 ? " entry" : " entries") << " of " << shownURL << ": "
      << total - report.wrong() << " right, " << report.wrong() << " wrong.\n"
      << std::flush;
  return report.wrong() == 0 ? 0 : 1;
}

}  // namespace tavir
