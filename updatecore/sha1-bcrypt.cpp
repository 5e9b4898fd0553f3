// SHA-1 over Windows CNG (bcrypt.dll).
#include "win32-text.h"

#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "sha1.h"

namespace tavir {
namespace {

// Opened once for the process and never closed: the provider is the costly
// part, and hash objects from it may be made on any thread.
BCRYPT_ALG_HANDLE sha1Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
      h = nullptr;
    }
    return h;
  }();
  return provider;
}

}  // namespace

struct Sha1::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Windows 7 wants the caller to supply the hash object's memory.
  std::vector<UCHAR> object;

  State() {
    BCRYPT_ALG_HANDLE alg = sha1Provider();
    DWORD size = 0;
    ULONG got = 0;
    if (!alg || !BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH,
                                                  reinterpret_cast<PUCHAR>(&size), sizeof size,
                                                  &got, 0))) {
      return;
    }
    object.resize(size);
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, object.data(), size, nullptr, 0, 0))) {
      hash = nullptr;
    }
  }
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha1::Sha1() : state_(std::make_unique<State>()) {}

Sha1::~Sha1() = default;

void Sha1::update(const void* data, size_t size) {
  auto* p = static_cast<const UCHAR*>(data);
  while (state_->hash && size > 0) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    // CNG takes a non-const pointer but only reads from it.
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<UCHAR*>(p), n, 0))) {
      BCryptDestroyHash(state_->hash);
      state_->hash = nullptr;
    }
    p += n;
    size -= n;
  }
}

// A hash that could not be made or fed gives "", which matches no digest.
std::string Sha1::hexDigest() {
  std::array<uint8_t, 20> digest{};
  if (!state_->hash ||
      !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), sizeof digest, 0))) {
    return "";
  }
  return toHex(digest);
}

}  // namespace tavir
