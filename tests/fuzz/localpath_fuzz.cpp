// localPath with any Dest, under an absolute and a relative base, checked
// against a model of the cleaning written here from its description: split
// at "/", drop empty and "." parts, let ".." take away the part before it
// (at the root of an absolute path there is none; at the start of a
// relative one it stays). A Dest must land strictly below the base, or be
// refused; nothing it maps to may climb out, and no name below the base may
// be one Windows would not store as a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "filenames.h"
#include "gamefolder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> cleanParts(std::string_view text) {
  bool absolute = !text.empty() && text[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view part = text.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.emplace_back("..");
      }
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

void check(const std::string& base, std::string_view dest) {
  fs::path out;
  std::string err;
  bool ok = tavir::localPath(base, dest, &out, &err);

  std::vector<std::string> baseParts = cleanParts(base);
  std::string joined = (base.empty() ? std::string(".") : base) + "/" + std::string(dest);
  std::vector<std::string> parts = cleanParts(joined);
  bool inside = dest.find('\0') == std::string_view::npos && parts.size() > baseParts.size() &&
                std::equal(baseParts.begin(), baseParts.end(), parts.begin()) &&
                (parts.empty() || parts[0] != "..");
  // Every part below the base must be a name Windows keeps as a file.
  for (size_t i = baseParts.size(); inside && i < parts.size(); ++i) {
    inside = tavir::windowsNameProblem(parts[i]).empty();
  }
  FUZZ_CHECK(ok == inside, "base \"%s\": localPath %s a Dest the model %s (%s)", base.c_str(),
             ok ? "took" : "refused", inside ? "takes" : "refuses", ok ? out.c_str() : err.c_str());
  if (!ok) {
    FUZZ_CHECK(!err.empty(), "a refusal without a text");
    return;
  }

  // The result itself, part by part: the base's parts, then at least one
  // more, none of them empty, "." or "..".
  std::string want = joined[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) want += (i ? "/" : "") + parts[i];
  FUZZ_CHECK(out.native() == want, "base \"%s\": got %s, want %s", base.c_str(), out.c_str(),
             want.c_str());
  size_t i = 0;
  for (const fs::path& part : out.relative_path()) {
    const std::string& p = part.native();
    FUZZ_CHECK(!p.empty() && p != "." && p != "..", "a part \"%s\" in %s", p.c_str(), out.c_str());
    if (i < baseParts.size()) {
      FUZZ_CHECK(p == baseParts[i], "%s does not start with base \"%s\"", out.c_str(),
                 base.c_str());
    }
    ++i;
  }
  FUZZ_CHECK(i > baseParts.size(), "%s is not below base \"%s\"", out.c_str(), base.c_str());
  FUZZ_CHECK(out.is_absolute() == (joined[0] == '/'), "%s changed kind", out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view dest(reinterpret_cast<const char*>(data), size);
  for (const char* base : {"/fuzz/game", "/fuzz/game/", "/", "game/dir", ""}) check(base, dest);
  return 0;
}
