// decodeRealmStatus on any bytes. Besides the sanitizers' checks: a failure
// always has a short one-line text and leaves the caller's record alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "realmstatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  tavir::RealmStatus s;
  s.Online = true;
  s.Players = -7;
  std::string err;
  if (tavir::decodeRealmStatus(body, &s, &err)) {
    return 0;
  }
  FUZZ_CHECK(!err.empty(), "a failure without a text");
  FUZZ_CHECK(err.find_first_of("\r\n") == std::string::npos, "a line break in: %s", err.c_str());
  FUZZ_CHECK(err.size() <= 300, "a text of %zu bytes", err.size());
  FUZZ_CHECK(s.Online && s.Players == -7, "a failed decode changed the record");
  return 0;
}
