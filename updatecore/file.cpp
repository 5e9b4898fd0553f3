/*
 * Converts paths to and from UTF-8 and makes File the move-only owner of its handle, closed on
 * destruction or reassignment; writeWholeFile builds on create, writeAll and close.
 */
#include "file.h"

namespace tavir {

fs::path pathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Without this, both destructors would close the same handle.
  other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    std::string ignored;
    close(&ignored);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kClosed;
  }
  return *this;
}

File::~File() {
  std::string ignored;
  close(&ignored);
}

bool writeWholeFile(const fs::path& path, std::string_view data, int mode, std::string* err) {
  File f;
  if (!File::create(path, mode, &f, err)) return false;
  bool ok = f.writeAll(data.data(), data.size(), err);
  std::string closeErr;
  // A close failure counts only after a good write, so a write error is not overwritten.
  if (!f.close(&closeErr) && ok) {
    *err = closeErr;
    return false;
  }
  return ok;
}

}  // namespace tavir
