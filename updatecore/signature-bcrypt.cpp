// The platform's part of manifest signatures over Windows CNG (bcrypt.dll),
// which takes ECDSA signatures as r || s.
#include "win32-text.h"

#include <bcrypt.h>

#include <cstdio>
#include <vector>

#include "signature.h"

namespace tavir {
namespace {

// Opened once for the process and never closed, as for SHA-1.
BCRYPT_ALG_HANDLE provider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0))) h = nullptr;
  return h;
}

BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA256_ALGORITHM);
  return h;
}

BCRYPT_ALG_HANDLE ecdsaProvider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return h;
}

class Key {
 public:
  // A key from its point (X and Y, without the leading 0x04) and, for
  // signing, its private value. CNG refuses a point that is not on the curve.
  Key(const P256PublicKey& pub, const std::array<uint8_t, 32>* d) {
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB));
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = d ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header->cbKey = 32;
    blob.insert(blob.end(), pub.point.begin() + 1, pub.point.end());
    if (d) blob.insert(blob.end(), d->begin(), d->end());
    BCRYPT_ALG_HANDLE alg = ecdsaProvider();
    if (!alg || !BCRYPT_SUCCESS(BCryptImportKeyPair(
                    alg, nullptr, d ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB, &key_,
                    blob.data(), static_cast<ULONG>(blob.size()), 0))) {
      key_ = nullptr;
    }
    SecureZeroMemory(blob.data(), blob.size());
  }
  ~Key() {
    if (key_) BCryptDestroyKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace

// A hash that cannot be made gives all zeros, which no signature covers.
Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  BCRYPT_ALG_HANDLE alg = sha256Provider();
  DWORD size = 0;
  ULONG got = 0;
  if (!alg ||
      !BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size),
                                        sizeof size, &got, 0))) {
    return digest;
  }
  // Windows 7 wants the caller to supply the hash object's memory.
  std::vector<UCHAR> object(size);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, object.data(), size, nullptr, 0, 0))) {
    return digest;
  }
  // CNG takes a non-const pointer but only reads from it; manifests are far
  // below the 4 GiB that one call takes.
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  if (!BCRYPT_SUCCESS(BCryptHashData(hash, p, static_cast<ULONG>(data.size()), 0)) ||
      !BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), digest.size(), 0))) {
    digest.fill(0);
  }
  BCryptDestroyHash(hash);
  return digest;
}

bool p256Verify(const P256PublicKey& key, const Sha256Digest& digest, const RawSignature& sig) {
  Key k(key, nullptr);
  return k.get() && BCRYPT_SUCCESS(BCryptVerifySignature(
                        k.get(), nullptr, const_cast<UCHAR*>(digest.data()), digest.size(),
                        const_cast<UCHAR*>(sig.data()), sig.size(), 0));
}

bool p256Sign(const P256PrivateKey& key, const Sha256Digest& digest, RawSignature* out,
              std::string* err) {
  Key k(key.pub, &key.d);
  if (!k.get()) {
    *err = "Windows does not take the key (is its public point on the curve?)";
    return false;
  }
  ULONG length = 0;
  NTSTATUS status = BCryptSignHash(k.get(), nullptr, const_cast<UCHAR*>(digest.data()),
                                   digest.size(), out->data(), out->size(), &length, 0);
  if (!BCRYPT_SUCCESS(status) || length != out->size()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    *err = std::string("Windows could not sign (status ") + code + ")";
    return false;
  }
  return true;
}

}  // namespace tavir
