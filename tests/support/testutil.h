// Small helpers shared by the tests: temporary folders and files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavir::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view rel) const;

 private:
  fs::path path_;
};

// Writes `data` to `path`, creating the folders above it.
void writeFile(const fs::path& path, std::string_view data);
// The whole content of a file; "" when it cannot be read.
std::string readFile(const fs::path& path);
// SHA-1 of `data` as 40 lower-case hexadecimal digits.
std::string sha1Of(std::string_view data);

}  // namespace tavir::test
