/*
 * Decodes the manifest through decodeRecord with a text slot for the realm and a list slot for
 * files. The list's append grows Files and hands back the new entry's slots, capped at
 * kMaxManifestFiles.
 */
#include "manifest.h"

#include "constants.h"
#include "jsonrecord.h"

namespace tavir {
namespace {

std::vector<Slot> entrySlots(FileEntry& e) {
  return {textSlot("name", &e.Name), textSlot("dest", &e.Dest), textSlot("url", &e.URL),
          textSlot("sha1", &e.SHA1), integerSlot("size", &e.Size)};
}

}  // namespace

bool decodeManifest(std::string_view body, Manifest* out, std::string* err) {
  Manifest m;
  Slot files{Slot::List, "files"};
  files.clear = [&m] { m.Files.clear(); };
  files.append = [&m] { return entrySlots(m.Files.emplace_back()); };
  files.maxItems = kMaxManifestFiles;
  // Decoding into the local m means a failure never reaches *out.
  if (!decodeRecord(body, {textSlot("realm", &m.Realm), files}, "a manifest", err)) return false;
  *out = std::move(m);
  return true;
}

bool realmUsable(std::string_view realm) {
  return !realm.empty() && realm.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace tavir
