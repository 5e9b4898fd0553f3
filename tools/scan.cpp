#include "scan.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "casefold.h"
#include "file.h"
#include "gamefolder.h"
#include "interrupt.h"
#include "names.h"
#include "outputfile.h"
#include "text.h"

namespace tavir {
namespace {

// The UTF-8 text of a path; false when it has none (not valid Unicode on a
// platform whose paths are not bytes).
bool utf8Of(const fs::path& path, std::string* out) {
  try {
    *out = pathToUtf8(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool strictlyInside(const fs::path& path, const fs::path& root) {
  fs::path rel = path.lexically_relative(root);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// Whether the --exclude `pattern` matches the entry `name` at `dest`. One
// ending in "/" matches only folders (and so all below them); one with "/"
// matches the whole path, one without each name.
bool excludeMatches(std::string_view pattern, std::string_view name, std::string_view dest,
                    bool folder) {
  if (pattern.size() > 1 && pattern.back() == '/') {
    if (!folder) return false;
    pattern.remove_suffix(1);
  }
  bool whole = pattern.find('/') != std::string_view::npos;
  if (whole && pattern[0] == '/') pattern.remove_prefix(1);
  return globMatch(pattern, whole ? dest : name);
}

bool isUnfinishedDownload(std::string_view name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

// Walks the folder and sorts out what is listed, left out or refused.
class Scanner {
 public:
  Scanner(const Options& options, std::ostream& err)
      : options_(options), err_(err), excludeHits_(options.excludes.size()) {}

  // False when the folder cannot be read; the message is written.
  bool scan(const fs::path& root) {
    std::error_code ec;
    rootCanonical_ = fs::canonical(root, ec);
    if (ec) return ioError("cannot resolve " + inQuotes(pathToUtf8(root)), ec);
    if (!options_.output.empty()) {
      fs::path out = pathFromUtf8(options_.output);
      outputFolder_ = out.has_parent_path() ? out.parent_path() : fs::path(".");
      if (!utf8Of(out.filename(), &outputName_)) outputName_.clear();
    }
    return walk(root, "");
  }

  std::vector<Candidate>& files() { return files_; }
  int refused() const { return refused_; }

  // A pattern that matched nothing is most likely mistyped.
  void warnUnusedExcludes() const {
    for (size_t k = 0; k < excludeHits_.size(); ++k) {
      if (excludeHits_[k] > 0) continue;
      err_ << kProgram << ": warning: --exclude " << inQuotes(options_.excludes[k])
           << " left nothing out\n";
    }
  }

  void refuse(std::string_view dest, const std::string& why) {
    err_ << kProgram << ": refusing " << inQuotes(dest) << ": " << why << "\n";
    ++refused_;
  }

 private:
  bool walk(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(*it);
    }
    if (ec) return ioError("cannot read the folder " + inQuotes(pathToUtf8(dir)), ec);
    // In name order, so that the messages come in the same order each time.
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
      if (interrupted() || !visit(entry, prefix)) return false;
    }
    return true;
  }

  // Each visit returns false only when the walk must stop.
  bool visit(const fs::directory_entry& entry, const std::string& prefix) {
    std::string name;
    if (!utf8Of(entry.path().filename(), &name)) {
      refuse(prefix + "?", "a name in this folder is not valid Unicode");
      return true;
    }
    const std::string dest = prefix.empty() ? name : prefix + "/" + name;
    std::error_code ec;
    if (excluded(name, dest, entry.is_directory(ec))) return true;
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return ioError("cannot look at " + inQuotes(pathToUtf8(entry.path())), ec);
    if (fs::is_symlink(st)) return visitLink(entry.path(), name, dest);
    if (fs::is_directory(st)) return visitFolder(entry.path(), name, dest);
    return visitFile(entry.path(), st, name, dest);
  }

  // A link to a file inside the folder is listed like that file.
  bool visitLink(const fs::path& path, const std::string& name, const std::string& dest) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec) return skip(dest, "a symbolic link that leads nowhere");
    if (!strictlyInside(target, rootCanonical_)) {
      return skip(dest, "a symbolic link that leads outside the folder");
    }
    fs::file_status st = fs::status(target, ec);
    if (ec) return ioError("cannot look at " + inQuotes(pathToUtf8(target)), ec);
    if (fs::is_directory(st)) return skip(dest, "a symbolic link to a folder, not followed");
    return visitFile(path, st, name, dest);
  }

  bool visitFolder(const fs::path& path, const std::string& name, const std::string& dest) {
    if (std::string why = nameProblem(name); !why.empty()) {
      refuse(dest, why);
      return true;
    }
    return walk(path, dest);
  }

  // `st` is the status of the file, or of what the link at `path` leads to.
  bool visitFile(const fs::path& path, const fs::file_status& st, const std::string& name,
                 const std::string& dest) {
    if (!fs::is_regular_file(st)) return skip(dest, "not a regular file");
    if (isOutput(path, name)) return true;
    if (isUnfinishedDownload(name)) return skip(dest, "a leftover of an interrupted download");
    if (std::string why = nameProblem(name); !why.empty()) {
      refuse(dest, why);
      return true;
    }
    fs::path local;
    std::string why;
    if (!localPath("client", dest, &local, &why)) {
      refuse(dest, why);
      return true;
    }
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    files_.push_back({dest, path, ec ? 0 : size});
    return true;
  }

  // Whether an --exclude pattern matches; each one that does is counted.
  bool excluded(std::string_view name, std::string_view dest, bool folder) {
    bool any = false;
    for (size_t k = 0; k < options_.excludes.size(); ++k) {
      if (excludeMatches(options_.excludes[k], name, dest, folder)) {
        ++excludeHits_[k];
        any = true;
      }
    }
    return any;
  }

  // Whether this is the manifest being written, its signature, or a
  // temporary file of a run writing either.
  bool isOutput(const fs::path& path, std::string_view name) const {
    if (outputName_.empty() ||
        (name != outputName_ && !OutputFile::isTemporary(name, outputName_) &&
         name != outputName_ + ".sig" && !OutputFile::isTemporary(name, outputName_ + ".sig"))) {
      return false;
    }
    std::error_code ec;
    return fs::equivalent(path.parent_path(), outputFolder_, ec);
  }

  bool skip(std::string_view dest, std::string_view why) {
    err_ << kProgram << ": skipping " << inQuotes(dest) << ": " << why << "\n";
    return true;
  }

  bool ioError(const std::string& what, const std::error_code& ec) {
    err_ << kProgram << ": " << what << ": " << ec.message() << "\n";
    return false;
  }

  const Options& options_;
  std::ostream& err_;
  fs::path rootCanonical_;
  fs::path outputFolder_;
  std::string outputName_;
  std::vector<Candidate> files_;
  std::vector<size_t> excludeHits_;
  int refused_ = 0;
};

// Two paths that differ only in letter case name one file on Windows, and a
// file cannot share its path with a folder.
void refuseCaseClashes(Scanner& scanner) {
  std::map<std::string, std::string> fileByUpper;
  std::map<std::string, std::string> folderByUpper;
  for (const Candidate& c : scanner.files()) {
    std::string upper = windowsUpper(c.dest);
    auto [it, added] = fileByUpper.emplace(upper, c.dest);
    if (!added) {
      scanner.refuse(c.dest, "it differs from " + inQuotes(it->second) +
                                 " only in letter case, and Windows keeps both in one file");
    }
    for (size_t slash = c.dest.find('/'); slash != std::string::npos;
         slash = c.dest.find('/', slash + 1)) {
      // Upper case may take more or fewer bytes: the folder's own.
      folderByUpper.emplace(windowsUpper(c.dest.substr(0, slash)), c.dest.substr(0, slash));
    }
  }
  for (const Candidate& c : scanner.files()) {
    if (auto it = folderByUpper.find(windowsUpper(c.dest)); it != folderByUpper.end()) {
      scanner.refuse(c.dest, "Windows cannot keep it beside the folder " + inQuotes(it->second));
    }
  }
}

}  // namespace

bool scanFolder(const fs::path& root, const Options& options, std::ostream& err, Listing* out) {
  Scanner scanner(options, err);
  if (!scanner.scan(root)) return false;
  scanner.warnUnusedExcludes();
  std::vector<Candidate>& files = scanner.files();
  std::sort(files.begin(), files.end(),
            [](const Candidate& a, const Candidate& b) { return a.dest < b.dest; });
  refuseCaseClashes(scanner);
  out->files = std::move(files);
  out->refused = scanner.refused();
  return true;
}

}  // namespace tavir
