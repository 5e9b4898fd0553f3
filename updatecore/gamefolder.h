// Operations on the game client folder the launcher sits in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavir {

// The folder of the running executable, or "." when its path is unknown.
std::filesystem::path launcherFolder();

// Whether an entry named Wow.exe (of any kind) is in `base`.
bool gamePresent(const std::filesystem::path& base);

// `dest` ("/" separated) joined under `base` and cleaned. Refused, with
// *err set, when the result is not strictly below `base`.
bool localPath(const std::filesystem::path& base, std::string_view dest,
               std::filesystem::path* out, std::string* err);

// The SHA-1 of the whole file, in lower-case hex. False when it cannot be
// read whole (missing, a folder, a read error). With `readAhead` a large
// file is read on a helper thread while this one hashes: the better choice
// unless every core is hashing already.
bool fileDigest(const std::filesystem::path& path, std::string* hex, bool readAhead = true);

// Told of each block of a file (at most 1 MiB) once it is hashed, with its
// length in bytes, on the thread that called fileDigest; returning false
// stops the hashing.
using DigestObserver = std::function<bool(size_t bytes)>;

// What fileDigest gives to a caller that wants more than the digest.
struct FileDigest {
  std::string hex;    // the SHA-1, in lower-case hex
  uint64_t size = 0;  // the bytes hashed: the file's size when read whole
};

// fileDigest as above, with `onBlock` (when set) told of each block, and the
// file's size. False with *err set when the file cannot be opened, read or
// closed (the file layer's message), or to "interrupted" when `onBlock`
// stopped the hashing.
bool fileDigest(const std::filesystem::path& path, bool readAhead, const DigestObserver& onBlock,
                FileDigest* out, std::string* err);

// Whether the file can be read whole and its SHA-1, in lower-case hex,
// equals `sha1`.
bool matches(const std::filesystem::path& path, std::string_view sha1);

// Writes "set realmlist <realm>\n" into Data/enUS and Data/enGB's
// realmlist.wtf, for each locale folder that exists. Failures are dropped.
void setRealmlist(const std::filesystem::path& base, std::string_view realm);

// Removes Cache/WDB with all it holds, as much of it as can be removed.
void clearWDBCache(const std::filesystem::path& base);

// Starts base/Wow.exe in `base` without waiting for it.
bool startGame(const std::filesystem::path& base, std::string* err);

}  // namespace tavir
