// A published file (the manifest) written whole or not at all: by way of a
// temporary file of this run's own, created beside it before any work, and
// renamed over it once complete. Runs at once into the same file never share
// a temporary file; the last rename wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "file.h"

namespace tavir {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless commit() has put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks that `output` (UTF-8) can be written, and creates the temporary
  // file in its folder; false with *err set when it cannot.
  bool open(const std::string& output, std::string* err);

  // Writes `text` and puts the file in place, readable by everyone
  // (0644, whatever the umask).
  bool commit(std::string_view text, std::string* err);

  // Whether `name` is the temporary file of a run writing `outputName`, this
  // one or another, finished or interrupted.
  static bool isTemporary(std::string_view name, std::string_view outputName);

 private:
  bool createTemporary(const fs::path& folder, std::string* err);

  fs::path file_;
  fs::path temporary_;
  File handle_;
};

}  // namespace tavir
