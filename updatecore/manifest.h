// The manifest document and how it is decoded from JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavir {

struct FileEntry {
  std::string Name;  // shown to the user, never used for a path
  std::string Dest;  // path under the client folder, "/" separated
  std::string URL;
  std::string SHA1;  // 40 lower-case hexadecimal digits
  int64_t Size = 0;  // as the server states it; for display and progress only
};

struct Manifest {
  std::string Realm;
  std::vector<FileEntry> Files;
};

// Decodes the first JSON value of `body` by the rules of jsonrecord.h; on
// failure *out is left as it was.
bool decodeManifest(std::string_view body, Manifest* out, std::string* err);

// A realm with a line break in it counts as no realm at all.
bool realmUsable(std::string_view realm);

}  // namespace tavir
