// The manifest document and the realm status document, and how both are
// decoded from JSON.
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

struct RealmStatus {
  bool Online = false;
  int64_t Players = 0;
};

// Both decoders read the first JSON value of `body` and ignore what follows.
// Keys match without regard to letter case, unknown keys are ignored, a
// missing key or null leaves the field empty, and a value of the wrong type
// fails the whole document. A body of null decodes as the empty record.
bool decodeManifest(std::string_view body, Manifest* out, std::string* err);
bool decodeRealmStatus(std::string_view body, RealmStatus* out, std::string* err);

// A realm with a line break in it counts as no realm at all.
bool realmUsable(std::string_view realm);

}  // namespace tavir
