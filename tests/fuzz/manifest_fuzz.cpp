// decodeManifest on any bytes. Besides the sanitizers' checks: a failure
// always has a short one-line text and leaves the caller's record alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  tavir::Manifest m;
  m.Realm = "untouched";
  std::string err;
  if (tavir::decodeManifest(body, &m, &err)) return 0;
  FUZZ_CHECK(!err.empty(), "a failure without a text");
  FUZZ_CHECK(err.find_first_of("\r\n") == std::string::npos, "a line break in: %s", err.c_str());
  FUZZ_CHECK(err.size() <= 300, "a text of %zu bytes", err.size());
  FUZZ_CHECK(m.Realm == "untouched" && m.Files.empty(), "a failed decode changed the record");
  return 0;
}
