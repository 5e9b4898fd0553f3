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

// Feeds `first` (what the first read of `f` gave) and the rest of `f` through
// `sha`, reading on this thread. False on a read failure.
bool hashSerially(File& f, Sha1& sha, char* buffer, size_t block, int64_t first) {
  std::string ignored;
  for (int64_t n = first; n != 0; n = f.read(buffer, block, &ignored)) {
    if (n < 0) return false;
    sha.update(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Feeds the whole of `f` through `sha`. False on a read failure.
//
// Reading a block takes a quarter to a third as long as hashing it when the
// file is in the page cache, and longer than that from a disk. So a file
// longer than one block is read ahead by a helper thread into a small ring of
// buffers while this thread hashes, and the two overlap. A small file, or
// any file without `readAhead` (when other threads keep every core busy
// hashing already), is read and hashed on this thread alone.
bool hashFile(File& f, Sha1& sha, bool readAhead) {
  constexpr size_t kBlock = 1 << 20;
  constexpr uint64_t kSlots = 3;
  thread_local std::unique_ptr<char[]> ring(new char[kSlots * kBlock]);
  char* const base = ring.get();  // the helper must not use its own thread_local
  auto slot = [base](uint64_t block) { return base + (block % kSlots) * kBlock; };

  std::string ignored;
  int64_t first = f.read(base, kBlock, &ignored);
  if (!readAhead || first < 0 || static_cast<size_t>(first) < kBlock) {
    return hashSerially(f, sha, base, kBlock, first);
  }

  // Block i goes into slot i % kSlots. The reader fills block i once the
  // hasher is done with block i - kSlots; a read of 0 bytes (the end) or -1
  // (a failure) is the last block either side touches.
  std::mutex mutex;
  std::condition_variable changed;
  std::array<int64_t, kSlots> length{};
  length[0] = first;
  uint64_t filled = 1;  // blocks read
  uint64_t hashed = 0;  // blocks hashed, their slots free again
  auto readBlocks = [&] {
    std::string err;
    for (uint64_t i = 1;; ++i) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return i - hashed < kSlots; });
      }
      int64_t n = f.read(slot(i), kBlock, &err);
      {
        std::lock_guard lock(mutex);
        length[i % kSlots] = n;
        filled = i + 1;
      }
      changed.notify_one();
      if (n <= 0) return;
    }
  };
  std::thread reader;
  try {
    reader = std::thread(readBlocks);
  } catch (const std::system_error&) {
    return hashSerially(f, sha, base, kBlock, first);
  }

  bool ok = true;
  for (uint64_t i = 0;; ++i) {
    int64_t n;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return filled > i; });
      n = length[i % kSlots];
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    sha.update(slot(i), static_cast<size_t>(n));
    {
      std::lock_guard lock(mutex);
      hashed = i + 1;
    }
    changed.notify_one();
  }
  reader.join();
  return ok;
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
  std::string ignored;
  File f;
  if (!File::openRead(path, &f, &ignored)) return false;
  Sha1 sha;
  if (!hashFile(f, sha, readAhead)) return false;
  *hex = sha.hexDigest();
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
