#include "gamefolder.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "file.h"
#include "subprocess.h"
#include "sha1.h"

namespace tavir {
namespace {

// Lexically cleaned, with no trailing separator.
fs::path clean(const fs::path& p) {
  fs::path c = p.lexically_normal();
  if (!c.has_filename() && c.has_relative_path()) c = c.parent_path();
  return c;
}

bool strictlyBelow(const fs::path& path, const fs::path& base) {
  if (base == ".") {
    return !path.empty() && path != "." && path.is_relative() && *path.begin() != "..";
  }
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || !samePathPart(*p, *b)) return false;
  }
  return p != path.end();
}

void removeTree(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return;
  if (st.type() != fs::file_type::directory) {
    std::string ignored;
    removeFile(path, &ignored);
    return;
  }
  std::vector<fs::path> children;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  for (const fs::path& child : children) removeTree(child);
  fs::remove(path, ec);
}

}  // namespace

fs::path launcherFolder() {
  fs::path exe;
  if (!executablePath(&exe) || !exe.has_parent_path()) return ".";
  return exe.parent_path();
}

bool gamePresent(const fs::path& base) {
  std::error_code ec;
  return fs::exists(fs::status(base / "Wow.exe", ec));
}

bool localPath(const fs::path& givenBase, std::string_view dest, fs::path* out,
               std::string* err) {
  // An empty base is the current folder; joined as text it would be the root.
  const fs::path base = givenBase.empty() ? fs::path(".") : givenBase;
  std::string rel(dest);
  if (rel.find('\0') != std::string::npos) {
    *err = "refusing a path with a NUL character";
    return false;
  }
  std::replace(rel.begin(), rel.end(), '/', static_cast<char>(fs::path::preferred_separator));
  fs::path cleanBase = clean(base);
  // Joined as text: an absolute dest must land under base, not replace it.
  // (Built in one piece: path::operator+= leaves a path whose parts
  // lexically_normal() misreads in libstdc++ 12.)
  fs::path::string_type joined = base.native();
  joined += fs::path::preferred_separator;
  joined += pathFromUtf8(rel).native();
  fs::path result = clean(fs::path(joined));
  if (!strictlyBelow(result, cleanBase)) {
    *err = "refusing \"" + std::string(dest) + "\": it does not lie inside the game folder";
    return false;
  }
  *out = result;
  return true;
}

bool matches(const fs::path& path, std::string_view sha1) {
  constexpr size_t kBlock = 1 << 20;
  thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::string ignored;
  File f;
  if (!File::openRead(path, &f, &ignored)) return false;
  Sha1 sha;
  for (;;) {
    int64_t n = f.read(buffer.get(), kBlock, &ignored);
    if (n < 0) return false;
    if (n == 0) break;
    sha.update(buffer.get(), static_cast<size_t>(n));
  }
  return sha.hexDigest() == sha1;
}

void setRealmlist(const fs::path& base, std::string_view realm) {
  std::string line = "set realmlist " + std::string(realm) + "\n";
  for (const char* locale : {"enUS", "enGB"}) {
    fs::path folder = base / "Data" / locale;
    std::error_code ec;
    if (!fs::exists(fs::status(folder, ec))) continue;
    std::string ignored;
    writeWholeFile(folder / "realmlist.wtf", line, 0644, &ignored);
  }
}

void clearWDBCache(const fs::path& base) { removeTree(base / "Cache" / "WDB"); }

bool startGame(const fs::path& base, std::string* err) {
  return startDetached(base / "Wow.exe", base, err);
}

}  // namespace tavir
