/*
 * POSIX forms of the file layer. File opens, reads, writes and closes plain descriptors, keeping
 * the path only for the error text that failure builds from the operation, the UTF-8 path and
 * strerror. The free functions stamp files by device, inode, size and nanosecond modification
 * time, ask sysfs whether the disk rotates, test page-cache residency with mincore, and create,
 * remove and rename files and folders.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "file.h"

namespace tavir {
namespace {

std::string failure(const char* op, const fs::path& path, int error) {
  return std::string(op) + " " + pathToUtf8(path) + ": " + std::strerror(error);
}

}  // namespace

bool File::openRead(const fs::path& path, File* out, std::string* err) {
  // O_CLOEXEC keeps the descriptor from passing into a program started with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = failure("open", path, errno);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  *out = File();
  out->handle_ = fd;
  out->path_ = path;
  return true;
}

bool File::create(const fs::path& path, int mode, File* out, std::string* err) {
  // O_TRUNC empties a file that is already there; `mode`, less the umask, applies only when the
  // file is new.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    *err = failure("open", path, errno);
    return false;
  }
  *out = File();
  out->handle_ = fd;
  out->path_ = path;
  return true;
}

bool File::createNew(const fs::path& path, int mode, File* out, bool* existed, std::string* err) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  *existed = fd < 0 && errno == EEXIST;
  if (fd < 0) {
    *err = failure("create", path, errno);
    return false;
  }
  *out = File();
  out->handle_ = fd;
  out->path_ = path;
  return true;
}

// Returns the byte count, 0 at the end of the file, or -1 with *err set; reads cut short by a
// signal are tried again.
int64_t File::read(void* buffer, size_t size, std::string* err) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *err = failure("read", path_, errno);
    return -1;
  }
}

bool File::writeAll(const void* data, size_t size, std::string* err) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked; the loop goes on from where it stopped.
    ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = failure("write", path_, errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::close(std::string* err) {
  // A second close is harmless: handle_ is already kClosed.
  if (handle_ == kClosed) return true;
  int rc = ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  // A close interrupted by a signal counts as done, since handle_ is already marked closed.
  if (rc != 0 && errno != EINTR) {
    *err = failure("close", path_, errno);
    return false;
  }
  return true;
}

bool fileStamp(const fs::path& path, FileStamp* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Device in the high half XORed with the inode: device 0x803, inode 5 give 0x0000080300000005.
  out->id = (static_cast<uint64_t>(st.st_dev) << 32) ^ static_cast<uint64_t>(st.st_ino);
  out->size = st.st_size;
  // Example: 2 s and 500 ns give 2,000,000,500.
  out->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return true;
}

bool seekPenalty(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // The block device's queue, or for a partition its disk's, one level up.
  std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                    std::to_string(minor(st.st_dev));
  // The first file that opens decides: '1' means a rotating disk, which pays for seeks; when
  // neither opens, false.
  for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
    std::FILE* f = std::fopen((dev + queue).c_str(), "r");
    if (!f) continue;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
  }
  return false;
}

bool fileCached(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool cached = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size_t size = static_cast<size_t>(st.st_size);
    // A zero-length file cannot be mapped and counts as cached.
    cached = size == 0;
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
      // One byte per page; the low bit says whether the page is in memory.
      long page = ::sysconf(_SC_PAGESIZE);
      // One entry per page, rounded up: 5000 bytes with 4096-byte pages need 2.
      std::vector<unsigned char> pages((size + page - 1) / page);
      cached = ::mincore(map, size, pages.data()) == 0 &&
               std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return cached;
}

// POSIX paths have one separator, and a root of at most the leading "/".
bool isPathSeparator(fs::path::value_type c) { return c == '/'; }

size_t pathRootLength(const fs::path::string_type& path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

// Parts compare byte for byte, so letter case matters.
bool samePathPart(const fs::path& a, const fs::path& b) { return a == b; }

fs::path::string_type pathKey(const fs::path& path) { return path.native(); }

// rmdir fails on a folder that still holds anything, so only empty folders go.
bool removeEmptyFolder(const fs::path& path) { return ::rmdir(path.c_str()) == 0; }

bool createFolders(const fs::path& path, std::string* err) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    *err = "create " + pathToUtf8(path) + ": " + ec.message();
    return false;
  }
  return true;
}

void removeTree(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  // lstat does not follow links, so only real folders are entered; anything else is unlinked as
  // itself.
  if (!S_ISDIR(st.st_mode)) {  // a link to a folder included
    ::unlink(path.c_str());
    return;
  }
  // A folder without write or search permission for us keeps what it holds.
  if ((st.st_mode & 0700) != 0700) ::chmod(path.c_str(), (st.st_mode & 07777) | 0700);
  // Children are gathered before any is removed, so the iteration never runs over a folder being
  // changed; a folder that cannot be read gives none, and its rmdir then fails without a word.
  std::vector<fs::path> children;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  for (const fs::path& child : children) removeTree(child);
  ::rmdir(path.c_str());
}

bool removeFile(const fs::path& path, std::string* err) {
  // The permission bits of the file itself do not matter to unlink.
  if (::unlink(path.c_str()) != 0) {
    *err = failure("remove", path, errno);
    return false;
  }
  return true;
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string* err) {
  // rename puts `from` in place of an existing `to` in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    *err = "rename " + pathToUtf8(from) + " " + pathToUtf8(to) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tavir
