// Files and paths, the few operations the update core needs that the
// standard library does not do the way it must on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavir {

namespace fs = std::filesystem;

fs::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const fs::path& path);

// An open file, closed when it goes out of scope.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  static bool openRead(const fs::path& path, File* out, std::string* err);
  // Creates or truncates the file, for reading and writing; `mode` gives the
  // permission bits where the platform has them.
  static bool create(const fs::path& path, int mode, File* out, std::string* err);
  // Creates the file only if nothing is at `path` yet, for reading and
  // writing; `*existed` tells that case apart from other failures.
  static bool createNew(const fs::path& path, int mode, File* out, bool* existed,
                        std::string* err);

  bool isOpen() const { return handle_ != kClosed; }
  // Bytes read, 0 at the end of the file, -1 on failure.
  int64_t read(void* buffer, size_t size, std::string* err);
  bool writeAll(const void* data, size_t size, std::string* err);
  bool close(std::string* err);

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;  // a descriptor or a HANDLE
  fs::path path_;
};

// What tells one state of a file from another without reading it: its
// identity on the volume, size and last write time.
struct FileStamp {
  uint64_t id = 0;
  int64_t size = -1;
  int64_t modified = 0;  // in the platform's own units
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; false when there is no file to stamp.
bool fileStamp(const fs::path& path, FileStamp* out);

// Whether the volume that holds `path` pays for seeks (a spinning disk),
// so that reading several files at once is slower than one after another.
// False when the system does not say.
bool seekPenalty(const fs::path& path);

// Whether all of the file's content is in the system's file cache, so that
// reading it costs no disk access at all. False when some is not, or when
// the system cannot tell (Windows).
bool fileCached(const fs::path& path);

// Whether `c` separates the parts of a path: "/" on POSIX, "\" and "/" on
// Windows.
bool isPathSeparator(fs::path::value_type c);

// How much of `path` is its root, as written: "/" on POSIX; on Windows a
// drive ("C:\" or "C:"), "\" alone, a share ("\\server\share\") or either of
// them behind "\\?\" ("\\?\C:\", "\\?\UNC\server\share\"). 0 for a relative
// path.
size_t pathRootLength(const fs::path::string_type& path);

// `path` as the file system compares names: as written on POSIX, in upper
// case on Windows. Two paths with the same key name the same file.
fs::path::string_type pathKey(const fs::path& path);

// Whether two path parts name the same thing: exactly on POSIX, without
// regard to letter case on Windows.
bool samePathPart(const fs::path& a, const fs::path& b);

// Creates or truncates `path` with `mode` and writes `data` into it.
bool writeWholeFile(const fs::path& path, std::string_view data, int mode, std::string* err);

// Removes one file, read-only or not.
bool removeFile(const fs::path& path, std::string* err);

// Removes the folder at `path` if it is empty. False when there is no
// such folder, or it holds something.
bool removeEmptyFolder(const fs::path& path);

// Creates `path` and every missing folder above it.
bool createFolders(const fs::path& path, std::string* err);

// Removes `path` and all it holds, as much as can be removed, read-only
// files and folders included. A link, junction or other reparse point is
// removed itself where the system lets it, and never entered.
void removeTree(const fs::path& path);

// Renames `from` to `to`, replacing the file at `to` where there is one.
bool replaceFile(const fs::path& from, const fs::path& to, std::string* err);

}  // namespace tavir
