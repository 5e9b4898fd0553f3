/*
 * OutputFile makes a uniquely named temporary file beside the target in open(), and commit()
 * writes it and renames it over the target. The destructor closes and deletes the temporary file
 * when commit() never cleared temporary_. isTemporary recognises such files, whose names are the
 * output name followed by ".tmp" and a random suffix.
 */
#include "outputfile.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "text.h"

namespace tavir {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp";

std::string folderProblem(const fs::path& folder) {
  std::error_code ec;
  fs::file_status st = fs::status(folder, ec);
  if (fs::is_directory(st)) return "";
  std::string name = inQuotes(pathToUtf8(folder));
  if (!fs::exists(st)) return "the output folder " + name + " does not exist";
  return "the output folder " + name + " is not a folder";
}

}  // namespace

OutputFile::~OutputFile() {
  // Empty after a successful commit or a failed open, so nothing is removed then; errors during
  // cleanup are dropped.
  if (temporary_.empty()) return;
  std::string ignored;
  handle_.close(&ignored);
  removeFile(temporary_, &ignored);
}

bool OutputFile::open(const std::string& output, std::string* err) {
  file_ = pathFromUtf8(output);
  // A bare name such as "manifest.json" has no parent, so the current folder is checked instead.
  fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
  if (std::string why = folderProblem(folder); !why.empty()) {
    *err = why;
    return false;
  }
  // Renaming over a device or a folder would replace it: -o /dev/null must
  // not take /dev/null away.
  std::error_code ec;
  fs::file_status st = fs::status(file_, ec);
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    *err = inQuotes(output) + ": not a regular file";
    return false;
  }
  return createTemporary(folder, err);
}

bool OutputFile::createTemporary(const fs::path& folder, std::string* err) {
  std::random_device random;
  bool existed = true;
  // The loop goes on only while createNew fails because the name exists; up to 100 random names
  // are tried, and any other failure stops it at once.
  for (int attempt = 0; existed && attempt < 100; ++attempt) {
    char suffix[16];
    // For example random() 0x1a2b gives "manifest.json.tmp.00001a2b".
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    fs::path candidate = file_;
    candidate += std::string(kTemporaryMark) + suffix;
    if (File::createNew(candidate, 0644, &handle_, &existed, err)) {
      temporary_ = candidate;
      return true;
    }
  }
  *err = "cannot write in the output folder " + inQuotes(pathToUtf8(folder)) + ": " + *err;
  return false;
}

bool OutputFile::commit(std::string_view text, std::string* err) {
  if (!handle_.writeAll(text.data(), text.size(), err) || !handle_.close(err)) return false;
  std::error_code ec;
  fs::permissions(temporary_, fs::perms(0644), fs::perm_options::replace, ec);
  if (ec) {
    *err = "cannot make " + pathToUtf8(temporary_) + " readable by all: " + ec.message();
    return false;
  }
  if (!replaceFile(temporary_, file_, err)) return false;
  temporary_.clear();
  return true;
}

bool OutputFile::isTemporary(std::string_view name, std::string_view outputName) {
  // For outputName "m.json": "m.json.tmp.0000abcd" matches, but "m.json" and "m.jsonx" do not.
  return name.size() > outputName.size() && name.substr(0, outputName.size()) == outputName &&
         name.substr(outputName.size(), kTemporaryMark.size()) == kTemporaryMark;
}

}  // namespace tavir
