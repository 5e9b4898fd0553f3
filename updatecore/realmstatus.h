// The realm status document: what the status endpoint says of the realm.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavir {

struct RealmStatus {
  bool Online = false;
  int64_t Players = 0;
};

// Decodes the first JSON value of `body` by the rules of jsonrecord.h.
bool decodeRealmStatus(std::string_view body, RealmStatus* out, std::string* err);

}  // namespace tavir
