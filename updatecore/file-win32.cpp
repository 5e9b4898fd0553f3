#include "win32-text.h"

#include <winioctl.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "file.h"

namespace tavir {
namespace {

std::string failure(const char* op, const fs::path& path, DWORD error) {
  return std::string(op) + " " + pathToUtf8(path) + ": " + win32::systemMessage(error);
}

HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDrive(std::wstring_view s) {
  return s.size() >= 2 && s[1] == L':' &&
         ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z'));
}

// The end of the `count` parts of `p` that start at `i` ("server\share\" is
// two), the separator after the last one included where there is one.
size_t partsEnd(std::wstring_view p, size_t i, int count) {
  for (int part = 0; part < count; ++part) {
    while (i < p.size() && !isSeparator(p[i])) ++i;
    if (i < p.size()) ++i;
  }
  return i;
}

// "\\?\" and "\\.\", which the system takes as written, without cleaning.
bool isLongForm(std::wstring_view p) {
  return p.size() >= 4 && p[0] == L'\\' && p[1] == L'\\' && (p[2] == L'?' || p[2] == L'.') &&
         p[3] == L'\\';
}

// The path as the wide-character calls take it: a path of MAX_PATH or more
// characters only works in the "\\?\" form, which must be absolute and
// spelled with backslashes alone (localPath's results are; a relative one
// is made absolute first).
std::wstring win32Path(const fs::path& path) {
  // CreateDirectoryW stops 12 characters short of MAX_PATH.
  constexpr size_t kShortEnough = MAX_PATH - 12;
  const std::wstring& p = path.native();
  if (p.size() < kShortEnough || isLongForm(p)) return p;
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return p;
  full.resize(n);
  if (isLongForm(full)) return full;
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

// Largest single ReadFile/WriteFile; their counts are 32-bit.
constexpr size_t kMaxIo = size_t{1} << 30;

// Clears the read-only attribute, which stops both deletion and renaming
// over the file. False when the path has no attributes (nothing there).
bool makeWritable(const fs::path& path, DWORD* attributes) {
  std::wstring p = win32Path(path);
  DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(p.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  *attributes = a;
  return true;
}

}  // namespace

bool File::openRead(const fs::path& path, File* out, std::string* err) {
  // Folders cannot be opened this way, which is what callers want: a folder
  // standing where a file should be is as good as a missing file.
  HANDLE h = CreateFileW(win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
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
  HANDLE h = CreateFileW(win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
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

bool fileStamp(const fs::path& path, FileStamp* out) {
  // Opened for no access at all: a file that another program holds open
  // can still be asked about.
  HANDLE h = CreateFileW(win32Path(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  out->id = (uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) ^
            (uint64_t{info.dwVolumeSerialNumber} << 48);
  out->size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
  out->modified = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                       info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool seekPenalty(const fs::path& path) {
  // The volume ("\\.\C:") of the path's drive; a share or a volume that
  // cannot be asked counts as having none.
  wchar_t volume[MAX_PATH];
  if (!GetVolumePathNameW(win32Path(path).c_str(), volume, MAX_PATH)) return false;
  std::wstring name = volume;
  if (name.size() < 2 || name[1] != L':') return false;
  std::wstring device = L"\\\\.\\" + name.substr(0, 2);
  HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                            sizeof answer, &bytes, nullptr);
  CloseHandle(h);
  return ok && bytes >= sizeof answer && answer.IncursSeekPenalty;
}

// Windows has no cheap question for this.
bool fileCached(const fs::path&) { return false; }

bool isPathSeparator(wchar_t c) { return isSeparator(c); }

size_t pathRootLength(const std::wstring& path) {
  std::wstring_view p = path;
  if (isLongForm(p)) {
    std::wstring_view rest = p.substr(4);
    if (rest.size() >= 4 && CompareStringOrdinal(rest.data(), 3, L"UNC", 3, TRUE) == CSTR_EQUAL &&
        rest[3] == L'\\') {
      return partsEnd(p, 8, 2);
    }
    if (isDrive(rest)) return rest.size() > 2 && rest[2] == L'\\' ? 7 : 6;
    return partsEnd(p, 4, 1);  // a volume ("Volume{...}") or a device
  }
  if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) return partsEnd(p, 2, 2);
  if (isDrive(p)) return p.size() > 2 && isSeparator(p[2]) ? 3 : 2;
  return !p.empty() && isSeparator(p[0]) ? 1 : 0;
}

bool samePathPart(const fs::path& a, const fs::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::wstring pathKey(const fs::path& path) {
  std::wstring key = path.native();
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

bool removeFile(const fs::path& path, std::string* err) {
  DWORD attributes = 0;
  makeWritable(path, &attributes);
  if (!DeleteFileW(win32Path(path).c_str())) {
    *err = failure("remove", path, GetLastError());
    return false;
  }
  return true;
}

bool removeEmptyFolder(const fs::path& path) {
  std::wstring p = win32Path(path);
  DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (RemoveDirectoryW(p.c_str())) return true;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), a);
  return false;
}

bool createFolders(const fs::path& path, std::string* err) {
  const std::wstring& p = path.native();
  // Each folder from the one below the root on; those there already fail
  // with ERROR_ALREADY_EXISTS, which is no failure.
  for (size_t end = pathRootLength(p); end <= p.size(); ++end) {
    if (end < p.size() && !isSeparator(p[end])) continue;
    if (end == 0 || isSeparator(p[end - 1])) continue;
    fs::path folder(p.substr(0, end));
    if (!CreateDirectoryW(win32Path(folder).c_str(), nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
        *err = failure("create", folder, error);
        return false;
      }
    }
  }
  DWORD a = GetFileAttributesW(win32Path(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = failure("create", path, a == INVALID_FILE_ATTRIBUTES ? GetLastError()
                                                                 : ERROR_ALREADY_EXISTS);
    return false;
  }
  return true;
}

namespace {

// Removes what `attributes` describe at `path`. A reparse point (a junction,
// a symbolic link, a mount point) is removed as itself, never entered: what
// it points at may lie anywhere.
void removeEntry(const fs::path& path, DWORD attributes) {
  std::wstring p = win32Path(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(p.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(p.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<std::pair<std::wstring, DWORD>> children;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW((p + L"\\*").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        children.emplace_back(name, found.dwFileAttributes);
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    for (const auto& [name, childAttributes] : children) {
      removeEntry(path / name, childAttributes);
    }
  }
  RemoveDirectoryW(p.c_str());
}

}  // namespace

void removeTree(const fs::path& path) {
  DWORD a = GetFileAttributesW(win32Path(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES) removeEntry(path, a);
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string* err) {
  DWORD attributes = 0;
  bool folder = makeWritable(to, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A virus scanner or indexer may hold a file that was just written for a
  // moment; those refusals come as access denied or a sharing violation.
  // A folder at `to` is refused the same way but will not go away by waiting.
  constexpr int kAttempts = 5;
  DWORD error = 0;
  // No MOVEFILE_WRITE_THROUGH: within one volume Windows renames without
  // copying, where the flag changes nothing, while Wine takes it as a call
  // to flush the whole file to disk first, which for a large download costs
  // seconds. As on other systems, a file cut short by a power cut fails its
  // SHA-1 check on the next run and is downloaded again.
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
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
