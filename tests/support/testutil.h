// Small helpers shared by the tests: temporary folders and files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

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

#ifndef _WIN32
// A program the test starts, with files for its standard streams.
struct Spawn {
  fs::path program;
  std::vector<std::string> args = {};
  fs::path in = "/dev/null";
  fs::path out = "/dev/null";
  fs::path err = "/dev/null";
  bool append = false;   // add to `out` and `err` rather than truncate them
  fs::path workDir = {};  // empty: the test's own
};

// Starts it without waiting; its process id, or -1 when it could not start.
pid_t spawnProgram(const Spawn& spawn);
// Waits for the process; its exit status, or -1 when a signal ended it.
int waitExit(pid_t pid);
#endif

}  // namespace tavir::test
