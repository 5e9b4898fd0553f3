#include "manifestsign.h"

#include <vector>

#include "file.h"

namespace tavir {

namespace {

// A PEM file of keys is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxKeyFile = 64 * 1024;

// The file's text; false with *err set when it cannot be read or is far
// too large for a key file.
bool readKeyText(const std::string& path, std::string* pem, std::string* err) {
  File file;
  if (!File::openRead(pathFromUtf8(path), &file, err)) return false;
  char buffer[4096];
  for (int64_t n = 1; n > 0 && pem->size() <= kMaxKeyFile;) {
    n = file.read(buffer, sizeof buffer, err);
    if (n < 0) return false;
    pem->append(buffer, static_cast<size_t>(n));
  }
  if (pem->size() > kMaxKeyFile) {
    *err = path + ": the file is far too large for a key file";
    return false;
  }
  return true;
}

}  // namespace

bool loadSigningKey(const std::string& path, P256PrivateKey* key, std::string* err) {
  std::string pem, why;
  if (!readKeyText(path, &pem, err)) return false;
  if (!readPrivateKey(pem, key, &why)) {
    *err = path + ": " + why;
    return false;
  }
  return true;
}

bool readKeysFile(const std::string& path, std::string* pem, std::string* err) {
  std::vector<P256PublicKey> keys;
  std::string why;
  if (!readKeyText(path, pem, err)) return false;
  if (!readPublicKeys(*pem, &keys, &why)) {
    *err = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace tavir
