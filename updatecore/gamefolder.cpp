#include "gamefolder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "file.h"
#include "subprocess.h"
#include "sha1.h"

namespace tavir {
namespace {

// Lexically cleaned, with no trailing separator.
fs::path clean(const fs::path& p) {
  fs::path c = p.lexically_normal();
  if (!c.has_filename() && c.has_relative_path()) c = c.parent_path();
  return c;
}

bool strictlyBelow(const fs::path& path, const fs::path& base) {
  if (base == ".") {
    return !path.empty() && path != "." && path.is_relative() && *path.begin() != "..";
  }
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || !samePathPart(*p, *b)) return false;
  }
  return p != path.end();
}

void removeTree(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return;
  if (st.type() != fs::file_type::directory) {
    std::string ignored;
    removeFile(path, &ignored);
    return;
  }
  std::vector<fs::path> children;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  for (const fs::path& child : children) removeTree(child);
  fs::remove(path, ec);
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
// buffers while this thread hashes, and the two overlap. A small file is read
// and hashed on this thread alone, without starting a thread.
bool hashFile(File& f, Sha1& sha) {
  constexpr size_t kBlock = 1 << 20;
  constexpr uint64_t kSlots = 3;
  thread_local std::unique_ptr<char[]> ring(new char[kSlots * kBlock]);
  char* const base = ring.get();  // the helper must not use its own thread_local
  auto slot = [base](uint64_t block) { return base + (block % kSlots) * kBlock; };

  std::string ignored;
  int64_t first = f.read(base, kBlock, &ignored);
  if (first < 0 || static_cast<size_t>(first) < kBlock) {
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
  auto readAhead = [&] {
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
    reader = std::thread(readAhead);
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
  // An empty base is the current folder; joined as text it would be the root.
  const fs::path base = givenBase.empty() ? fs::path(".") : givenBase;
  std::string rel(dest);
  if (rel.find('\0') != std::string::npos) {
    *err = "refusing a path with a NUL character";
    return false;
  }
  std::replace(rel.begin(), rel.end(), '/', static_cast<char>(fs::path::preferred_separator));
  fs::path cleanBase = clean(base);
  // Joined as text: an absolute dest must land under base, not replace it.
  // (Built in one piece: path::operator+= leaves a path whose parts
  // lexically_normal() misreads in libstdc++ 12.)
  fs::path::string_type joined = base.native();
  joined += fs::path::preferred_separator;
  joined += pathFromUtf8(rel).native();
  fs::path result = clean(fs::path(joined));
  if (!strictlyBelow(result, cleanBase)) {
    *err = "refusing \"" + std::string(dest) + "\": it does not lie inside the game folder";
    return false;
  }
  *out = result;
  return true;
}

bool matches(const fs::path& path, std::string_view sha1) {
  std::string ignored;
  File f;
  if (!File::openRead(path, &f, &ignored)) return false;
  Sha1 sha;
  if (!hashFile(f, sha)) return false;
  return sha.hexDigest() == sha1;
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
