#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file.h"

namespace tavir {
namespace {

std::string failure(const char* op, const fs::path& path, int error) {
  return std::string(op) + " " + pathToUtf8(path) + ": " + std::strerror(error);
}

}  // namespace

bool File::openRead(const fs::path& path, File* out, std::string* err) {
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
  if (handle_ == kClosed) return true;
  int rc = ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  if (rc != 0 && errno != EINTR) {
    *err = failure("close", path_, errno);
    return false;
  }
  return true;
}

bool samePathPart(const fs::path& a, const fs::path& b) { return a == b; }

bool removeFile(const fs::path& path, std::string* err) {
  // The permission bits of the file itself do not matter to unlink.
  if (::unlink(path.c_str()) != 0) {
    *err = failure("remove", path, errno);
    return false;
  }
  return true;
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string* err) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    *err = "rename " + pathToUtf8(from) + " " + pathToUtf8(to) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tavir
