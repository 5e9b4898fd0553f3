#include "manifestsign.h"

#include "file.h"

namespace tavir {

bool loadSigningKey(const std::string& path, P256PrivateKey* key, std::string* err) {
  // A PEM key is a few hundred bytes; anything far larger is not one.
  constexpr size_t kMaxKeyFile = 64 * 1024;
  File file;
  if (!File::openRead(pathFromUtf8(path), &file, err)) return false;
  std::string pem;
  char buffer[4096];
  for (int64_t n = 1; n > 0 && pem.size() <= kMaxKeyFile;) {
    n = file.read(buffer, sizeof buffer, err);
    if (n < 0) return false;
    pem.append(buffer, static_cast<size_t>(n));
  }
  std::string why = "not an EC P-256 private key: the file is far too large for one";
  if (pem.size() > kMaxKeyFile || !readPrivateKey(pem, key, &why)) {
    *err = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace tavir
