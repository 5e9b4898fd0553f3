#include "manifesttool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "file.h"
#include "gamefolder.h"
#include "manifestsign.h"
#include "sha1.h"
#include "url.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "tavir-manifest";

constexpr std::string_view kHelp =
    R"(Usage: tavir-manifest [OPTION]... FOLDER BASE-URL

Write the update manifest for the client files in FOLDER, which a web server
publishes at BASE-URL. Each file below FOLDER is listed with its path in the
game client folder (its path below FOLDER), the address it is downloaded from
(BASE-URL, "/" and that path, each part percent-encoded), its SHA-1 digest and
its size, sorted by path. Nothing is written when a path, name or realm would
be refused or mishandled by the launcher: a path that is not UTF-8, holds a
control character, or names a file Windows cannot store (characters such as
\ : * ?, a trailing dot or space, a device name such as CON or AUX, two paths
that differ only in letter case). Interrupted downloads (*.part), special
files, and symbolic links that lead to a folder, outside FOLDER or nowhere are
left out with a warning; a link to a file inside FOLDER is listed like a file.

Options:
  -o, --output=FILE     write the manifest to FILE instead of standard output,
                        by way of FILE.tmp, renamed once complete; FILE is
                        never listed, even when it lies in FOLDER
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
                        whole path below FOLDER. "*" and "?" match within one
                        name, "**" across folders
  -h, --help            show this help and exit
      --version         show the version and exit

Example:
  tavir-manifest --realm logon.example.net -o /srv/tavir/www/manifest.json \
      /srv/tavir/www/files http://updates.example.net:8090/files

Exit status:
  0  the manifest was written
  1  the manifest was refused, or a file could not be read or written
  2  the command line is wrong
)";

// ---------------------------------------------------------------------------
// Text

// Decodes the code point at text[*i] strictly (no overlong forms, no
// surrogates, nothing above U+10FFFF) and moves *i past it.
bool decodeUtf8(std::string_view text, size_t* i, char32_t* cp) {
  auto c = static_cast<unsigned char>(text[*i]);
  size_t length = 0;
  char32_t least = 0;
  if (c < 0x80) {
    *cp = c;
    ++*i;
    return true;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, least = 0x80, *cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, least = 0x800, *cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, least = 0x10000, *cp = c & 0x07;
  } else {
    return false;
  }
  if (text.size() - *i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    auto d = static_cast<unsigned char>(text[*i + k]);
    if ((d & 0xC0) != 0x80) return false;
    *cp = (*cp << 6) | (d & 0x3F);
  }
  if (*cp < least || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
  *i += length;
  return true;
}

bool isLineBreak(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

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

// `text` fit for a message: line breaks, control characters and bytes that
// are not UTF-8 written as escapes.
std::string shown(std::string_view text) {
  std::string out;
  char hex[16];
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t cp = 0;
    if (!decodeUtf8(text, &i, &cp)) {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += hex;
      ++i;
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (isControl(cp) || isLineBreak(cp)) {
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(cp));
      out += hex;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string inQuotes(std::string_view text) { return "\"" + shown(text) + "\""; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

// Why Windows cannot keep a file under this name in a folder; "" when it can.
std::string windowsProblem(std::string_view name) {
  if (name.find_first_of("\\:*?\"<>|") != std::string_view::npos) {
    return "it holds one of \\ : * ? \" < > |, which Windows does not allow in a name";
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "it ends with a dot or a space, which Windows drops";
  }
  // Device names, with any extension; Windows ignores spaces before it.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper = asciiUpper(stem);
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6",
                                                 "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  for (std::string_view port : {"COM", "LPT"}) {
    for (std::string_view digit : kDigits) {
      device = device || upper == std::string(port) + std::string(digit);
    }
  }
  return device ? "it is a device name on Windows" : "";
}

// Each part of a "/" separated path, percent-encoded but for the characters
// RFC 3986 leaves unreserved.
std::string encodePath(std::string_view path) { return percentEncode(path, "/"); }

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
  Url url;
  if (!parseUrl(base, &url) || (url.scheme != "http" && url.scheme != "https")) {
    return "it is not an http:// or https:// address";
  }
  if (!url.hasAuthority || url.host.empty()) return "it names no host";
  return "";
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
  std::string signKey;
  bool help = false;
  bool version = false;
};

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
    if (arg == "-h" || arg == "--help") {
      o->help = true;
      continue;
    }
    if (arg == "--version") {
      o->version = true;
      continue;
    }
    if (arg.rfind("--help=", 0) == 0 || arg.rfind("--version=", 0) == 0) {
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
    if (!output && key != "--realm" && key != "--name" && key != "--exclude" && key != "--sign") {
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
    } else if (key == "--exclude") {
      o->excludes.push_back(value);
    } else if (key == "--sign") {
      o->signKey = value;
    } else if (!addName(value, o, err)) {
      return false;
    }
  }
  if (o->help || o->version) return true;
  if (o->operands.size() < 2) {
    *err = o->operands.empty() ? "missing FOLDER and BASE-URL" : "missing BASE-URL";
    return false;
  }
  if (o->operands.size() > 2) {
    *err = "unexpected argument " + inQuotes(o->operands[2]);
    return false;
  }
  if (!o->signKey.empty() && o->output.empty()) {
    *err = "--sign needs --output FILE: the signature is written to FILE.sig";
    return false;
  }
  return true;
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
  Scanner(const Options& options, std::ostream& err) : options_(options), err_(err) {}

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
      if (!visit(entry, prefix)) return false;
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
    if (excluded(name, dest)) return true;

    std::error_code ec;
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

  bool excluded(std::string_view name, std::string_view dest) const {
    for (const std::string& glob : options_.excludes) {
      bool whole = glob.find('/') != std::string::npos;
      std::string_view pattern = glob;
      if (whole && pattern[0] == '/') pattern.remove_prefix(1);
      if (globMatch(pattern, whole ? dest : name)) return true;
    }
    return false;
  }

  // Whether this is the manifest being written, its signature, or the
  // temporary file of either.
  bool isOutput(const fs::path& path, std::string_view name) const {
    if (outputName_.empty() ||
        (name != outputName_ && name != outputName_ + ".tmp" && name != outputName_ + ".sig" &&
         name != outputName_ + ".sig.tmp")) {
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
  int refused_ = 0;
};

// Two paths that differ only in letter case name one file on Windows, and a
// file cannot share its path with a folder.
void refuseCaseClashes(Scanner& scanner) {
  std::map<std::string, std::string> fileByUpper;
  std::map<std::string, std::string> folderByUpper;
  for (const Candidate& c : scanner.files()) {
    std::string upper = asciiUpper(c.dest);
    auto [it, added] = fileByUpper.emplace(upper, c.dest);
    if (!added) {
      scanner.refuse(c.dest, "it differs from " + inQuotes(it->second) +
                                 " only in letter case, and Windows keeps both in one file");
    }
    for (size_t slash = c.dest.find('/'); slash != std::string::npos;
         slash = c.dest.find('/', slash + 1)) {
      folderByUpper.emplace(upper.substr(0, slash), c.dest.substr(0, slash));
    }
  }
  for (const Candidate& c : scanner.files()) {
    if (auto it = folderByUpper.find(asciiUpper(c.dest)); it != folderByUpper.end()) {
      scanner.refuse(c.dest, "Windows cannot keep it beside the folder " + inQuotes(it->second));
    }
  }
}

// ---------------------------------------------------------------------------
// Hashing

// The progress line on a terminal: files and bytes hashed so far, redrawn at
// most ten times a second, from the first 0.3 seconds on.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled, size_t files, uint64_t bytes)
      : err_(err), enabled_(enabled), files_(files), bytes_(bytes), next_(Clock::now() + kFirst) {}

  void add(uint64_t bytes, size_t files) {
    doneBytes_ += bytes;
    doneFiles_ += files;
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + kEvery;
    char line[128];
    constexpr double kMiB = 1024.0 * 1024.0;
    int n = std::snprintf(line, sizeof line, "%.*s: hashed %zu/%zu files, %.1f/%.1f MiB",
                          static_cast<int>(kProgram.size()), kProgram.data(), doneFiles_, files_,
                          static_cast<double>(doneBytes_) / kMiB,
                          static_cast<double>(bytes_) / kMiB);
    size_t length = n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0;
    std::string text = "\r" + std::string(line, length);
    if (width_ > length) text += std::string(width_ - length, ' ');
    width_ = std::max(width_, length);
    err_ << text << std::flush;
  }

  void clear() {
    if (width_ == 0) return;
    err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    width_ = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kFirst{300};
  static constexpr std::chrono::milliseconds kEvery{100};
  std::ostream& err_;
  bool enabled_;
  size_t files_;
  uint64_t bytes_;
  size_t doneFiles_ = 0;
  uint64_t doneBytes_ = 0;
  Clock::time_point next_;
  size_t width_ = 0;
};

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

int writeManifest(const std::string& text, const std::string& output, std::ostream& out,
                  std::ostream& err) {
  if (output.empty()) {
    out << text << std::flush;
    if (!out) {
      err << kProgram << ": cannot write to standard output\n";
      return kManifestRefused;
    }
    return kManifestWritten;
  }
  fs::path file = pathFromUtf8(output);
  fs::path temporary = pathFromUtf8(output + ".tmp");
  std::string why;
  if (!writeWholeFile(temporary, text, 0644, &why) || !replaceFile(temporary, file, &why)) {
    std::string ignored;
    removeFile(temporary, &ignored);
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return kManifestWritten;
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
  const std::string& folderArg = options.operands[0];
  std::string baseUrl = options.operands[1];
  if (why = baseUrlProblem(baseUrl); !why.empty()) {
    return usage(err, "BASE-URL " + inQuotes(baseUrl) + ": " + why);
  }
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();

  bool refused = false;
  if (why = textProblem(options.realm); !why.empty()) {
    err << kProgram << ": refusing the realm " << inQuotes(options.realm) << ": " << why << "\n";
    refused = true;
  }
  for (const auto& [path, name] : options.names) {
    if (why = textProblem(name); !why.empty()) {
      err << kProgram << ": refusing the name " << inQuotes(name) << " for " << inQuotes(path) << ": "
          << why << "\n";
      refused = true;
    }
  }

  const fs::path folder = pathFromUtf8(folderArg);
  std::error_code ec;
  if (!fs::is_directory(fs::status(folder, ec))) {
    err << kProgram << ": " << inQuotes(folderArg)
        << (fs::exists(fs::status(folder, ec)) ? ": not a folder\n" : ": no such folder\n");
    return kManifestRefused;
  }
  if (!options.output.empty()) {
    // Renaming over a device or a folder would replace it: -o /dev/null must
    // not take /dev/null away.
    fs::file_status st = fs::status(pathFromUtf8(options.output), ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
      err << kProgram << ": " << inQuotes(options.output) << ": not a regular file\n";
      return kManifestRefused;
    }
  }
  P256PrivateKey signKey;
  if (!options.signKey.empty() && !loadSigningKey(options.signKey, &signKey, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  Scanner scanner(options, err);
  if (!scanner.scan(folder)) return kManifestRefused;
  std::vector<Candidate>& files = scanner.files();
  std::sort(files.begin(), files.end(),
            [](const Candidate& a, const Candidate& b) { return a.dest < b.dest; });
  refuseCaseClashes(scanner);
  if (refused || scanner.refused() > 0) {
    err << kProgram << ": no manifest written\n";
    return kManifestRefused;
  }

  std::map<std::string, std::string> names;
  for (const auto& [path, name] : options.names) {
    bool listed = std::any_of(files.begin(), files.end(),
                              [&](const Candidate& c) { return c.dest == path; });
    if (!listed) return usage(err, "--name " + inQuotes(path) + ": no such file is listed");
    names[path] = name;
  }
  if (files.empty()) err << kProgram << ": warning: no files to list\n";

  uint64_t totalBytes = 0;
  for (const Candidate& c : files) totalBytes += c.size;
  ProgressLine progress(err, showProgress, files.size(), totalBytes);
  std::vector<char> buffer(kBlock);

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Candidate& c : files) {
    std::string sha1;
    int64_t size = 0;
    if (!hashFile(c.path, buffer, progress, &sha1, &size, &why)) {
      progress.clear();
      err << kProgram << ": " << why << "\n";
      return kManifestRefused;
    }
    progress.add(0, 1);
    auto named = names.find(c.dest);
    nlohmann::ordered_json entry;
    entry["name"] = named != names.end() ? named->second : c.dest.substr(c.dest.rfind('/') + 1);
    entry["dest"] = c.dest;
    entry["url"] = baseUrl + "/" + encodePath(c.dest);
    entry["sha1"] = sha1;
    entry["size"] = size;
    list.push_back(std::move(entry));
  }
  progress.clear();

  nlohmann::ordered_json manifest;
  manifest["realm"] = options.realm;
  manifest["files"] = std::move(list);
  const std::string text = manifest.dump(2) + "\n";
  // Signed before anything is written, so that a key that cannot sign
  // leaves the last manifest in place.
  std::string signature;
  if (!options.signKey.empty() && !signManifest(text, signKey, &signature, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  int status = writeManifest(text, options.output, out, err);
  if (status == kManifestWritten && !signature.empty() &&
      !writeSignature(signature, options.output, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return status;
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
