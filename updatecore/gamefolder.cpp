#include "gamefolder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "file.h"
#include "filenames.h"
#include "subprocess.h"
#include "sha1.h"

namespace tavir {
namespace {

using NativeString = fs::path::string_type;
using NativeView = std::basic_string_view<fs::path::value_type>;

bool isDot(NativeView part) { return part.size() == 1 && part[0] == '.'; }
bool isDotDot(NativeView part) { return part.size() == 2 && part[0] == '.' && part[1] == '.'; }

// Appends the parts of `text` to `parts`, cleaning as it goes: empty and "."
// parts go, and ".." takes away the part before it. Below a root there is
// nothing above the first part; at the start of a relative path ".." stays.
void appendCleaned(NativeView text, bool rooted, std::vector<NativeString>* parts) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = start;
    while (end < text.size() && !isPathSeparator(text[end])) ++end;
    NativeView part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || isDot(part)) continue;
    if (isDotDot(part)) {
      if (!parts->empty() && !isDotDot(parts->back())) {
        parts->pop_back();
      } else if (!rooted) {
        parts->emplace_back(part);
      }
      continue;
    }
    parts->emplace_back(part);
  }
}

// `root` followed by `parts`, one separator between each.
fs::path joinParts(const NativeString& root, const std::vector<NativeString>& parts) {
  NativeString text = root;
  // A drive alone ("C:") is relative to that drive's current folder; a
  // share written without its last separator needs one.
  bool separate = !root.empty() && !isPathSeparator(root.back()) && root.back() != ':';
  for (const NativeString& part : parts) {
    if (separate) text += fs::path::preferred_separator;
    text += part;
    separate = true;
  }
  return fs::path(text);
}

// One file's way through the hash: the digest so far, the bytes it took,
// whom to tell of each block, and why it stopped short.
struct Hashing {
  Sha1 sha;
  uint64_t bytes = 0;
  const DigestObserver* onBlock = nullptr;  // null or empty: nobody is told
  std::string err;

  // Hashes one block; false when the observer stops the hashing.
  bool take(const char* data, size_t n) {
    sha.update(data, n);
    bytes += n;
    if (onBlock != nullptr && *onBlock && !(*onBlock)(n)) {
      err = "interrupted";
      return false;
    }
    return true;
  }
};

// Hashes `first` (what the first read of `f` gave) and the rest of `f`,
// reading on this thread. False on a read failure or when stopped.
bool hashSerially(File& f, Hashing& h, char* buffer, size_t block, int64_t first) {
  for (int64_t n = first; n != 0; n = f.read(buffer, block, &h.err)) {
    if (n < 0 || !h.take(buffer, static_cast<size_t>(n))) return false;
  }
  return true;
}

// A helper thread that reads a file ahead, block by block, into a ring of
// `kSlots` buffers of `kBlock` bytes: block i goes into slot i % kSlots, once
// the hasher has released block i - kSlots. A read of 0 bytes (the end) or
// -1 (a failure) is the last block either side touches. The helper stops
// early when the hasher does, and is joined on destruction.
class ReadAhead {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr uint64_t kSlots = 3;

  // `ring` holds kSlots blocks; its first already holds `first` bytes.
  ReadAhead(File& f, char* ring, int64_t first) : file_(f), ring_(ring) { length_[0] = first; }
  ~ReadAhead() {
    if (!reader_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    reader_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when no thread can be made: the caller reads by itself.
  bool start() {
    try {
      reader_ = std::thread([this] { readBlocks(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  char* slot(uint64_t block) const { return ring_ + (block % kSlots) * kBlock; }

  // Waits for block i: its length, 0 at the end, -1 after a failure (with
  // *err set to the reader's message).
  int64_t wait(uint64_t i, std::string* err) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > i; });
    int64_t n = length_[i % kSlots];
    if (n < 0) *err = readError_;
    return n;
  }

  // Block i is hashed: its slot is free for the reader again.
  void release(uint64_t i) {
    {
      std::lock_guard lock(mutex_);
      hashed_ = i + 1;
    }
    changed_.notify_one();
  }

 private:
  void readBlocks() {
    std::string err;
    for (uint64_t i = 1;; ++i) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || i - hashed_ < kSlots; });
        if (stopping_) return;
      }
      int64_t n = file_.read(slot(i), kBlock, &err);
      {
        std::lock_guard lock(mutex_);
        length_[i % kSlots] = n;
        if (n < 0) readError_ = err;
        filled_ = i + 1;
      }
      changed_.notify_one();
      if (n <= 0) return;
    }
  }

  File& file_;
  char* const ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<int64_t, kSlots> length_{};
  std::string readError_;
  uint64_t filled_ = 1;  // blocks read
  uint64_t hashed_ = 0;  // blocks hashed, their slots free again
  bool stopping_ = false;
  std::thread reader_;
};

// Hashes the whole of `f`. False on a read failure or when stopped.
//
// Reading a block takes a quarter to a third as long as hashing it when the
// file is in the page cache, and longer than that from a disk. So a file
// longer than one block is read ahead by a helper thread while this thread
// hashes, and the two overlap. A small file, or any file without
// `readAhead` (when other threads keep every core busy hashing already), is
// read and hashed on this thread alone.
bool hashFile(File& f, Hashing& h, bool readAhead) {
  constexpr size_t kBlock = ReadAhead::kBlock;
  thread_local std::unique_ptr<char[]> ring(new char[ReadAhead::kSlots * kBlock]);
  char* const base = ring.get();  // the helper must not use its own thread_local

  int64_t first = f.read(base, kBlock, &h.err);
  if (!readAhead || first < 0 || static_cast<size_t>(first) < kBlock) {
    return hashSerially(f, h, base, kBlock, first);
  }
  ReadAhead ahead(f, base, first);
  if (!ahead.start()) return hashSerially(f, h, base, kBlock, first);
  for (uint64_t i = 0;; ++i) {
    int64_t n = ahead.wait(i, &h.err);
    if (n <= 0) return n == 0;
    if (!h.take(ahead.slot(i), static_cast<size_t>(n))) return false;
    ahead.release(i);
  }
}

}  // namespace

fs::path launcherFolder() {
  fs::path exe;
  if (!executablePath(&exe) || !exe.has_parent_path()) return ".";
  return exe.parent_path();
}

bool gamePresent(const fs::path& base) {
  std::error_code ec;
  return fs::exists(fs::status(base / "Wow.exe", ec));
}

bool localPath(const fs::path& givenBase, std::string_view dest, fs::path* out,
               std::string* err) {
  if (dest.find('\0') != std::string_view::npos) {
    *err = "refusing a path with a NUL character";
    return false;
  }
  auto refuse = [&](const std::string& why) {
    *err = "refusing \"" + std::string(dest) + "\": " + why;
    return false;
  };
  // The base's root stays exactly as written (a drive, a share, the long
  // "\\?\" forms); only what lies below it is cleaned. An empty base is the
  // current folder.
  const NativeString base = givenBase.empty() ? fs::path(".").native() : givenBase.native();
  const size_t rootLength = pathRootLength(base);
  const bool rooted = rootLength > 0;
  std::vector<NativeString> parts;
  appendCleaned(NativeView(base).substr(rootLength), rooted, &parts);
  const std::vector<NativeString> baseParts = parts;
  // Joined part by part: an absolute dest lands under base, not at a root.
  appendCleaned(pathFromUtf8(dest).native(), rooted, &parts);

  bool below = parts.size() > baseParts.size() && !isDotDot(parts[baseParts.size()]);
  for (size_t i = 0; below && i < baseParts.size(); ++i) {
    below = samePathPart(parts[i], baseParts[i]);
  }
  if (!below) return refuse("it does not lie inside the game folder");
  for (size_t i = baseParts.size(); i < parts.size(); ++i) {
    std::string name = pathToUtf8(parts[i]);
    if (std::string problem = windowsNameProblem(name); !problem.empty()) {
      return refuse("\"" + name + "\" " + problem);
    }
  }
  // The base's own spelling, even where ".." came back into it in another
  // letter case.
  std::copy(baseParts.begin(), baseParts.end(), parts.begin());
  *out = joinParts(NativeString(base, 0, rootLength), parts);
  return true;
}

bool fileDigest(const fs::path& path, std::string* hex, bool readAhead) {
  FileDigest digest;
  std::string ignored;
  if (!fileDigest(path, readAhead, nullptr, &digest, &ignored)) return false;
  *hex = std::move(digest.hex);
  return true;
}

bool fileDigest(const fs::path& path, bool readAhead, const DigestObserver& onBlock,
                FileDigest* out, std::string* err) {
  File f;
  Hashing h;
  h.onBlock = &onBlock;
  if (!File::openRead(path, &f, err)) return false;
  if (!hashFile(f, h, readAhead)) {
    *err = h.err;
    return false;
  }
  if (!f.close(err)) return false;
  out->hex = h.sha.hexDigest();
  out->size = h.bytes;
  return true;
}

bool matches(const fs::path& path, std::string_view sha1) {
  std::string digest;
  return fileDigest(path, &digest) && digest == sha1;
}

void setRealmlist(const fs::path& base, std::string_view realm) {
  std::string line = "set realmlist " + std::string(realm) + "\n";
  for (const char* locale : {"enUS", "enGB"}) {
    fs::path folder = base / "Data" / locale;
    std::error_code ec;
    if (!fs::exists(fs::status(folder, ec))) continue;
    std::string ignored;
    writeWholeFile(folder / "realmlist.wtf", line, 0644, &ignored);
  }
}

void clearWDBCache(const fs::path& base) { removeTree(base / "Cache" / "WDB"); }

bool startGame(const fs::path& base, std::string* err) {
  return startDetached(base / "Wow.exe", base, err);
}

}  // namespace tavir
