#include "manifesttool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "casefold.h"
#include "check.h"
#include "file.h"
#include "filenames.h"
#include "gamefolder.h"
#include "interrupt.h"
#include "manifestsign.h"
#include "outputfile.h"
#include "progress.h"
#include "sha1.h"
#include "text.h"
#include "url.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "tavir-manifest";

constexpr std::string_view kHelp =
    R"(Usage: tavir-manifest [OPTION]... FOLDER BASE-URL
  or:  tavir-manifest --check MANIFEST-URL [--keys KEYS]
  or:  tavir-manifest --status STATUS-URL

Write the update manifest for the client files in FOLDER, which a web server
publishes at BASE-URL. Each file below FOLDER is listed with its path in the
game client folder (its path below FOLDER), the address it is downloaded from
(BASE-URL, "/" and that path, each part percent-encoded), its SHA-1 digest and
its size, sorted by path. Nothing is written when a path, name or realm would
be refused or mishandled by the launcher: a path that is not UTF-8, holds a
control character, or names a file Windows cannot store (characters such as
\ : * ?, a trailing dot or space, a device name such as CON or AUX, two paths
that differ only in letter case, as Windows compares letters in any
alphabet), nor when no file at all is listed. Interrupted downloads (*.part),
special files, and symbolic links that lead to a folder, outside FOLDER or
nowhere are left out with a warning; a link to a file inside FOLDER is listed
like a file.

Options:
  -o, --output=FILE     write the manifest to FILE instead of standard output:
                        into a temporary file of this run's own beside FILE
                        (FILE.tmp.*), made before any other work and renamed
                        over FILE once complete, readable by all (mode 0644).
                        FILE is never listed, even when it lies in FOLDER
      --realm=ADDRESS   the realm address the launcher writes into the
                        client's realmlist.wtf; without it the realm is empty
                        and the launcher leaves the realm list alone
      --name=PATH=NAME  show NAME to players instead of the file name for the
                        file at PATH (below FOLDER, "/" separated); repeatable
      --sign=KEY        sign the manifest with the EC P-256 private key in the
                        PEM file KEY, for launchers built with manifest keys;
                        the signature goes to FILE.sig (needs --output)
      --exclude=GLOB    leave out the files and folders GLOB matches;
                        repeatable. A GLOB without "/" is matched against
                        each name at any depth, one with "/" against the
                        whole path below FOLDER; one ending in "/" matches
                        only folders, and so all below them. "*" and "?"
                        match within one name, "**" across folders. A GLOB
                        that leaves nothing out is warned of
      --allow-empty     write the manifest even when it lists no file
      --check=MANIFEST-URL
                        fetch the published manifest as the launcher does,
                        then every file it lists, a few at a time, and
                        compare each with its size and SHA-1; print a line
                        for each wrong entry and a summary
      --keys=KEYS       with --check: the manifest's signature (MANIFEST-URL
                        followed by .sig) must verify with one of the public
                        keys in the PEM file KEYS, as in a launcher built
                        with them
      --status=STATUS-URL
                        ask the realm status endpoint as the windowed
                        launcher does, and print the realm line it would show
  -h, --help            show this help and exit
      --version         show the version and exit

Example:
  tavir-manifest --realm logon.example.net -o /srv/tavir/www/manifest.json \
      /srv/tavir/www/files http://updates.example.net:8090/files
  tavir-manifest --check http://updates.example.net:8090/manifest.json

Exit status:
  0  the manifest was written; --check: every entry is right; --status: the
     endpoint gave a status
  1  the manifest was refused, or a file could not be read or written;
     --check: an entry is wrong or the manifest cannot be read; --status:
     the realm shows as unreachable
  2  the command line is wrong
  130  interrupted (Ctrl-C); no manifest written
)";

// ---------------------------------------------------------------------------
// Text

// Why `text` cannot stand in the manifest as a name, path or realm; "" when
// it can.
std::string textProblem(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    if (!decodeUtf8(text, &i, &cp)) return "it is not valid UTF-8";
    if (isLineBreak(cp)) return "it holds a line break";
    if (isControl(cp)) return "it holds a control character";
  }
  return "";
}

// Why Windows cannot keep a file under this name in a folder; "" when it can.
// A backslash is a separator there, so a name that holds one on this side
// would land somewhere else.
std::string windowsProblem(std::string_view name) {
  if (name.find_first_of("\\:*?\"<>|") != std::string_view::npos) {
    return "it holds one of \\ : * ? \" < > |, which Windows does not allow in a name";
  }
  std::string problem = windowsNameProblem(name);
  return problem.empty() ? "" : "it " + problem;
}

// Each part of a "/" separated path, percent-encoded but for the characters
// RFC 3986 leaves unreserved.
std::string encodePath(std::string_view path) { return percentEncode(path, "/"); }

// Why `address` is not an absolute http:// or https:// address; "" when it is.
std::string httpAddressProblem(std::string_view address) {
  Url url;
  if (!parseUrl(address, &url) || (url.scheme != "http" && url.scheme != "https")) {
    return "it is not an http:// or https:// address";
  }
  if (!url.hasAuthority || url.host.empty()) return "it names no host";
  return "";
}

// Why `base` cannot be the address files are published under; "" when it can.
std::string baseUrlProblem(std::string_view base) {
  for (char c : base) {
    auto u = static_cast<unsigned char>(c);
    bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                   std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
    if (!allowed) {
      return "it holds " + inQuotes(std::string(1, c)) +
             ", which a URL must percent-encode (or a byte that is not ASCII)";
    }
  }
  if (base.find_first_of("?#") != std::string_view::npos) {
    return "a query or fragment (\"?\" or \"#\") cannot be followed by file paths";
  }
  return httpAddressProblem(base);
}

// ---------------------------------------------------------------------------
// Exclusion patterns

size_t utf8Length(std::string_view text) {
  size_t i = 0;
  char32_t cp = 0;
  return decodeUtf8(text, &i, &cp) ? i : 1;
}

// Whether `text` matches the glob `pattern`: "*" and "?" (one character)
// stay within one name, "**" crosses "/" too, and "**/" may match nothing.
bool globMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, 2) == "**") {
    if (pattern.substr(0, 3) == "**/" && globMatch(pattern.substr(3), text)) return true;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (globMatch(pattern.substr(2), text.substr(i))) return true;
    }
    return false;
  }
  if (pattern[0] == '*') {
    for (size_t i = 0;; ++i) {
      if (globMatch(pattern.substr(1), text.substr(i))) return true;
      if (i == text.size() || text[i] == '/') return false;
    }
  }
  if (text.empty()) return false;
  if (pattern[0] == '?') {
    return text[0] != '/' && globMatch(pattern.substr(1), text.substr(utf8Length(text)));
  }
  return pattern[0] == text[0] && globMatch(pattern.substr(1), text.substr(1));
}

// ---------------------------------------------------------------------------
// The command line

struct Options {
  std::vector<std::string> operands;
  std::string output;
  std::string realm;
  std::vector<std::pair<std::string, std::string>> names;  // PATH, NAME
  std::vector<std::string> excludes;
  bool allowEmpty = false;
  std::string check;   // --check: the manifest address to check
  std::string keys;    // --keys: public keys the signature must verify with
  std::string status;  // --status: the status address to ask
  std::string signKey;  // --sign: the private key to sign with
  bool help = false;
  bool version = false;
};

// Takes an option without a value; false when `arg` is none.
bool takeFlag(const std::string& arg, Options* o) {
  if (arg == "-h" || arg == "--help") {
    o->help = true;
  } else if (arg == "--version") {
    o->version = true;
  } else if (arg == "--allow-empty") {
    o->allowEmpty = true;
  } else {
    return false;
  }
  return true;
}

// Whether the operands fit the options: FOLDER and BASE-URL to write a
// manifest, none for --check and --status, which stand alone.
bool checkOperands(const Options& o, std::string* err) {
  const bool mode = !o.check.empty() || !o.status.empty();
  const size_t wanted = mode ? 0 : 2;
  if (!o.check.empty() && !o.status.empty()) {
    *err = "--check and --status cannot be given together";
  } else if (mode && (!o.output.empty() || !o.realm.empty() || !o.names.empty() ||
                      !o.excludes.empty() || o.allowEmpty || !o.signKey.empty())) {
    *err = std::string(o.check.empty() ? "--status" : "--check") + " takes no other option" +
           (o.check.empty() ? "" : " but --keys");
  } else if (!o.keys.empty() && o.check.empty()) {
    *err = "--keys goes with --check";
  } else if (!o.signKey.empty() && o.output.empty()) {
    *err = "--sign needs --output FILE: the signature is written to FILE.sig";
  } else if (o.operands.size() < wanted) {
    *err = o.operands.empty() ? "missing FOLDER and BASE-URL" : "missing BASE-URL";
  } else if (o.operands.size() > wanted) {
    *err = "unexpected argument " + inQuotes(o.operands[wanted]);
  } else {
    return true;
  }
  return false;
}

// Adds a --name PATH=NAME; false with *err set when it is malformed.
bool addName(const std::string& arg, Options* o, std::string* err) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
    *err = "--name takes PATH=NAME, not " + inQuotes(arg);
    return false;
  }
  std::string path = arg.substr(0, eq);
  std::replace(path.begin(), path.end(), '\\', '/');
  for (const auto& [seen, ignored] : o->names) {
    if (seen == path) {
      *err = "--name names " + inQuotes(path) + " twice";
      return false;
    }
  }
  o->names.emplace_back(path, arg.substr(eq + 1));
  return true;
}

// Fills `o` from `args`; false with *err set when they are wrong.
bool parseArgs(const std::vector<std::string>& args, Options* o, std::string* err) {
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      o->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (takeFlag(arg, o)) continue;
    if (arg.rfind("--", 0) == 0 && takeFlag(arg.substr(0, arg.find('=')), o)) {
      *err = "option " + inQuotes(arg.substr(0, arg.find('='))) + " takes no value";
      return false;
    }
    // An option with a value: --opt=VALUE, --opt VALUE, -oVALUE or -o VALUE.
    std::string key = arg;
    std::string value;
    bool hasValue = false;
    if (arg.substr(0, 2) == "--") {
      if (size_t eq = arg.find('='); eq != std::string::npos) {
        key = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() > 2) {
      key = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    const bool output = key == "-o" || key == "--output";
    if (!output && key != "--realm" && key != "--name" && key != "--exclude" &&
        key != "--check" && key != "--status" && key != "--sign" && key != "--keys") {
      *err = "unknown option " + inQuotes(key);
      return false;
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        *err = "option " + inQuotes(key) + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (key == "--realm") {
      o->realm = value;
    } else if (value.empty()) {
      *err = "option " + inQuotes(key) + " needs a value";
      return false;
    } else if (output) {
      o->output = value;
    } else if (key == "--check") {
      o->check = value;
    } else if (key == "--keys") {
      o->keys = value;
    } else if (key == "--status") {
      o->status = value;
    } else if (key == "--exclude") {
      o->excludes.push_back(value);
    } else if (key == "--sign") {
      o->signKey = value;
    } else if (!addName(value, o, err)) {
      return false;
    }
  }
  return o->help || o->version || checkOperands(*o, err);
}

// ---------------------------------------------------------------------------
// The folder

struct Candidate {
  std::string dest;  // "/" separated, below the folder
  fs::path path;
  uint64_t size = 0;  // as found while scanning; the hashed bytes count
};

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
    bool link = fs::is_symlink(st);
    if (link) {
      fs::path target = fs::canonical(entry.path(), ec);
      if (ec) return skip(dest, "a symbolic link that leads nowhere");
      if (!strictlyInside(target, rootCanonical_)) {
        return skip(dest, "a symbolic link that leads outside the folder");
      }
      st = fs::status(target, ec);
      if (ec) return ioError("cannot look at " + inQuotes(pathToUtf8(target)), ec);
      if (fs::is_directory(st)) return skip(dest, "a symbolic link to a folder, not followed");
    }

    if (!link && fs::is_directory(st)) {
      if (std::string why = nameProblem(name); !why.empty()) {
        refuse(dest, why);
        return true;
      }
      return walk(entry.path(), dest);
    }
    if (!fs::is_regular_file(st)) return skip(dest, "not a regular file");
    if (isOutput(entry.path(), name)) return true;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
      return skip(dest, "a leftover of an interrupted download");
    }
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
    uint64_t size = fs::file_size(entry.path(), ec);
    files_.push_back({dest, entry.path(), ec ? 0 : size});
    return true;
  }

  static std::string nameProblem(std::string_view name) {
    if (std::string why = textProblem(name); !why.empty()) return why;
    return windowsProblem(name);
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

  // A pattern ending in "/" matches only folders (and so all below them).
  static bool excludeMatches(std::string_view pattern, std::string_view name,
                             std::string_view dest, bool folder) {
    if (pattern.size() > 1 && pattern.back() == '/') {
      if (!folder) return false;
      pattern.remove_suffix(1);
    }
    bool whole = pattern.find('/') != std::string_view::npos;
    if (whole && pattern[0] == '/') pattern.remove_prefix(1);
    return globMatch(pattern, whole ? dest : name);
  }

  // Whether this is the manifest being written, or a temporary file of a
  // run writing it.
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

// ---------------------------------------------------------------------------
// Hashing

constexpr size_t kBlock = size_t{1} << 20;

// The SHA-1 and size of the file's content, read in blocks of 1 MiB.
bool hashFile(const fs::path& path, std::vector<char>& buffer, ProgressLine& progress,
              std::string* sha1, int64_t* size, std::string* err) {
  File file;
  if (!File::openRead(path, &file, err)) return false;
  Sha1 sha;
  int64_t total = 0;
  for (;;) {
    int64_t n = file.read(buffer.data(), buffer.size(), err);
    if (n < 0) return false;
    if (n == 0) break;
    if (interrupted()) {
      *err = "interrupted";
      return false;
    }
    sha.update(buffer.data(), static_cast<size_t>(n));
    total += n;
    progress.add(static_cast<uint64_t>(n), 0);
  }
  *sha1 = sha.hexDigest();
  *size = total;
  return file.close(err);
}

// ---------------------------------------------------------------------------

int usage(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n"
      << "Try '" << kProgram << " --help' for more information.\n";
  return kManifestUsage;
}

// The run was stopped by Ctrl-C; the temporary file goes with the
// OutputFile on the way out.
int interruptedRun(std::ostream& err) {
  err << kProgram << ": interrupted; no manifest written\n";
  return kManifestInterrupted;
}

// The key and the file its signature goes to, with --sign.
struct Signing {
  P256PrivateKey key;
  OutputFile file;
};

int writeManifest(const std::string& text, OutputFile* output, std::ostream& out,
                  std::ostream& err) {
  if (output == nullptr) {
    out << text << std::flush;
    if (!out) {
      err << kProgram << ": cannot write to standard output\n";
      return kManifestRefused;
    }
    return kManifestWritten;
  }
  std::string why;
  if (!output->commit(text, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return kManifestWritten;
}

// Reports a realm or shown name the launcher would mishandle; false if any.
bool textsUsable(const Options& options, std::ostream& err) {
  bool usable = true;
  if (std::string why = textProblem(options.realm); !why.empty()) {
    err << kProgram << ": refusing the realm " << inQuotes(options.realm) << ": " << why << "\n";
    usable = false;
  }
  for (const auto& [path, name] : options.names) {
    if (std::string why = textProblem(name); !why.empty()) {
      err << kProgram << ": refusing the name " << inQuotes(name) << " for " << inQuotes(path) << ": "
          << why << "\n";
      usable = false;
    }
  }
  return usable;
}

bool folderUsable(const std::string& folderArg, std::ostream& err) {
  std::error_code ec;
  fs::file_status st = fs::status(pathFromUtf8(folderArg), ec);
  if (fs::is_directory(st)) return true;
  err << kProgram << ": " << inQuotes(folderArg)
      << (fs::exists(st) ? ": not a folder\n" : ": no such folder\n");
  return false;
}

// The shown names by path; false with *err set when one names no listed file.
bool namesByPath(const Options& options, const std::vector<Candidate>& files,
                 std::map<std::string, std::string>* names, std::string* err) {
  for (const auto& [path, name] : options.names) {
    bool listed = std::any_of(files.begin(), files.end(),
                              [&](const Candidate& c) { return c.dest == path; });
    if (!listed) {
      *err = "--name " + inQuotes(path) + ": no such file is listed";
      return false;
    }
    (*names)[path] = name;
  }
  return true;
}

// Hashes every file into the manifest's list of entries; false with *err set
// when a file cannot be read or the run is interrupted.
bool listEntries(const std::vector<Candidate>& files,
                 const std::map<std::string, std::string>& names, const std::string& baseUrl,
                 ProgressLine& progress, nlohmann::ordered_json* list, std::string* err) {
  std::vector<char> buffer(kBlock);
  for (const Candidate& c : files) {
    std::string sha1;
    int64_t size = 0;
    if (!hashFile(c.path, buffer, progress, &sha1, &size, err)) return false;
    progress.add(0, 1);
    auto named = names.find(c.dest);
    nlohmann::ordered_json entry;
    entry["name"] = named != names.end() ? named->second : c.dest.substr(c.dest.rfind('/') + 1);
    entry["dest"] = c.dest;
    entry["url"] = baseUrl + "/" + encodePath(c.dest);
    entry["sha1"] = sha1;
    entry["size"] = size;
    list->push_back(std::move(entry));
  }
  return true;
}

// Signs the manifest (before anything is written, so that a key that cannot
// sign leaves the last manifest in place), writes it, then its signature.
int writeSigned(const std::string& text, OutputFile* output, Signing* signing, std::ostream& out,
                std::ostream& err) {
  std::string signature, why;
  if (signing && !signManifest(text, signing->key, &signature, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  int status = writeManifest(text, output, out, err);
  if (status != kManifestWritten || !signing) return status;
  if (!signing->file.commit(signature, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return status;
}

// Writes the manifest for the folder; `output` is null for standard output,
// `signing` without --sign.
int publish(const Options& options, std::string baseUrl, OutputFile* output, Signing* signing,
            std::ostream& out, std::ostream& err, bool showProgress) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  bool usable = textsUsable(options, err);
  const std::string& folderArg = options.operands[0];
  if (!folderUsable(folderArg, err)) return kManifestRefused;
  Scanner scanner(options, err);
  if (!scanner.scan(pathFromUtf8(folderArg))) {
    return interrupted() ? interruptedRun(err) : kManifestRefused;
  }
  scanner.warnUnusedExcludes();
  std::vector<Candidate>& files = scanner.files();
  std::sort(files.begin(), files.end(),
            [](const Candidate& a, const Candidate& b) { return a.dest < b.dest; });
  refuseCaseClashes(scanner);
  if (!usable || scanner.refused() > 0) {
    err << kProgram << ": no manifest written\n";
    return kManifestRefused;
  }
  std::map<std::string, std::string> names;
  std::string why;
  if (!namesByPath(options, files, &names, &why)) return usage(err, why);
  if (files.empty() && !options.allowEmpty) {
    err << kProgram << ": no files to list in " << inQuotes(folderArg)
        << "; no manifest written (--allow-empty writes one that lists none)\n";
    return kManifestRefused;
  }

  uint64_t totalBytes = 0;
  for (const Candidate& c : files) totalBytes += c.size;
  ProgressLine progress(err, showProgress, "hashed", files.size(), totalBytes);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  bool listed = listEntries(files, names, baseUrl, progress, &list, &why);
  progress.clear();
  if (!listed && interrupted()) return interruptedRun(err);
  if (!listed) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  nlohmann::ordered_json manifest;
  manifest["realm"] = options.realm;
  manifest["files"] = std::move(list);
  return writeSigned(manifest.dump(2) + "\n", output, signing, out, err);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool showProgress) {
  Options options;
  std::string why;
  if (!parseArgs(args, &options, &why)) return usage(err, why);
  if (options.help) {
    out << kHelp << std::flush;
    return kManifestWritten;
  }
  if (options.version) {
    out << kProgram << " " << TAVIR_VERSION << "\n" << std::flush;
    return kManifestWritten;
  }
  if (!options.check.empty() || !options.status.empty()) {
    const bool check = !options.check.empty();
    const std::string& address = check ? options.check : options.status;
    if (why = httpAddressProblem(address); !why.empty()) {
      return usage(err, (check ? "--check " : "--status ") + inQuotes(address) + ": " + why);
    }
    if (!check) return runStatus(address, out, err);
    std::string keys;
    if (!options.keys.empty() && !readKeysFile(options.keys, &keys, &why)) {
      err << kProgram << ": " << why << "\n";
      return kManifestRefused;
    }
    return runCheck(address, keys, out, err, showProgress);
  }
  const std::string& baseUrl = options.operands[1];
  if (why = baseUrlProblem(baseUrl); !why.empty()) {
    return usage(err, "BASE-URL " + inQuotes(baseUrl) + ": " + why);
  }
  if (options.output.empty()) {
    return publish(options, baseUrl, nullptr, nullptr, out, err, showProgress);
  }
  // The output's folder is checked, and this run's temporary file made,
  // before anything is read: a mistyped -o must not cost a whole run.
  catchInterrupts();
  OutputFile output;
  Signing signing;
  const bool sign = !options.signKey.empty();
  if (!output.open(options.output, &why) ||
      (sign && (!loadSigningKey(options.signKey, &signing.key, &why) ||
                !signing.file.open(options.output + ".sig", &why)))) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return publish(options, baseUrl, &output, sign ? &signing : nullptr, out, err, showProgress);
}

}  // namespace

int runManifestTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool showProgress) {
  try {
    return run(args, out, err, showProgress);
  } catch (const std::exception& e) {
    // Out of memory, or a path the platform cannot convert.
    err << kProgram << ": " << e.what() << "\n";
    return kManifestRefused;
  }
}

}  // namespace tavir
