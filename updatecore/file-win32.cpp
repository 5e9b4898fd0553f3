#include "win32-text.h"

#include <algorithm>
#include <thread>

#include "file.h"

namespace tavir {
namespace {

std::string failure(const char* op, const fs::path& path, DWORD error) {
  return std::string(op) + " " + pathToUtf8(path) + ": " + win32::systemMessage(error);
}

HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Largest single ReadFile/WriteFile; their counts are 32-bit.
constexpr size_t kMaxIo = size_t{1} << 30;

// Clears the read-only attribute, which stops both deletion and renaming
// over the file. False when the path has no attributes (nothing there).
bool makeWritable(const fs::path& path, DWORD* attributes) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  *attributes = a;
  return true;
}

}  // namespace

bool File::openRead(const fs::path& path, File* out, std::string* err) {
  // Folders cannot be opened this way, which is what callers want: a folder
  // standing where a file should be is as good as a missing file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = failure("open", path, GetLastError());
    return false;
  }
  *out = File();
  out->handle_ = reinterpret_cast<intptr_t>(h);
  out->path_ = path;
  return true;
}

bool File::create(const fs::path& path, int mode, File* out, std::string* err) {
  // Of the permission bits only the owner's write bit has a Windows meaning.
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = failure("open", path, GetLastError());
    return false;
  }
  *out = File();
  out->handle_ = reinterpret_cast<intptr_t>(h);
  out->path_ = path;
  return true;
}

bool File::createNew(const fs::path& path, int mode, File* out, bool* existed, std::string* err) {
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, attributes, nullptr);
  DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  *existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  if (h == INVALID_HANDLE_VALUE) {
    *err = failure("create", path, error);
    return false;
  }
  *out = File();
  out->handle_ = reinterpret_cast<intptr_t>(h);
  out->path_ = path;
  return true;
}

int64_t File::read(void* buffer, size_t size, std::string* err) {
  DWORD n = 0;
  if (!ReadFile(asHandle(handle_), buffer, static_cast<DWORD>(std::min(size, kMaxIo)), &n,
                nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    *err = failure("read", path_, error);
    return -1;
  }
  return n;
}

bool File::writeAll(const void* data, size_t size, std::string* err) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(asHandle(handle_), p, static_cast<DWORD>(std::min(size, kMaxIo)), &n,
                   nullptr)) {
      *err = failure("write", path_, GetLastError());
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

bool File::close(std::string* err) {
  if (handle_ == kClosed) return true;
  BOOL ok = CloseHandle(asHandle(handle_));
  handle_ = kClosed;
  if (!ok) {
    *err = failure("close", path_, GetLastError());
    return false;
  }
  return true;
}

bool samePathPart(const fs::path& a, const fs::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

bool removeFile(const fs::path& path, std::string* err) {
  DWORD attributes = 0;
  makeWritable(path, &attributes);
  if (!DeleteFileW(path.c_str())) {
    *err = failure("remove", path, GetLastError());
    return false;
  }
  return true;
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string* err) {
  DWORD attributes = 0;
  bool folder = makeWritable(to, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A virus scanner or indexer may hold a file that was just written for a
  // moment; those refusals come as access denied or a sharing violation.
  // A folder at `to` is refused the same way but will not go away by waiting.
  constexpr int kAttempts = 5;
  DWORD error = 0;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    error = GetLastError();
    bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (folder || !transient || attempt == kAttempts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *err = "rename " + pathToUtf8(from) + " " + pathToUtf8(to) + ": " + win32::systemMessage(error);
  return false;
}

}  // namespace tavir
