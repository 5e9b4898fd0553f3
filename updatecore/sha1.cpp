/*
 * Turns a 20-byte digest into hex text, two digits per byte; for example, byte 0xA3 gives "a3".
 */
#include "sha1.h"

namespace tavir {

std::string toHex(const std::array<uint8_t, 20>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  return out;
}

}  // namespace tavir
