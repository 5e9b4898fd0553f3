#include "realmstatus.h"

#include "jsonrecord.h"

namespace tavir {

// Decodes "online" and "players" into a local record, which is copied to *out only on success.
bool decodeRealmStatus(std::string_view body, RealmStatus* out, std::string* err) {
  RealmStatus s;
  if (!decodeRecord(body, {flagSlot("online", &s.Online), integerSlot("players", &s.Players)},
                    "a status", err)) {
    return false;
  }
  *out = s;
  return true;
}

}  // namespace tavir
