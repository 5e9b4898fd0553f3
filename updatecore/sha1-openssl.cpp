/*
 * Computes SHA-1 through OpenSSL's EVP interface. Each Sha1 owns one digest context, which is set
 * up with a method fetched once per process, fed by update and finished by hexDigest.
 */
#include <openssl/evp.h>

#include "sha1.h"

namespace tavir {

struct Sha1::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
// Fetched once: an implicit fetch on every EVP_DigestInit costs a lookup.
const EVP_MD* sha1Method() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}
}  // namespace

Sha1::Sha1() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx, sha1Method(), nullptr);
}

Sha1::~Sha1() = default;

void Sha1::update(const void* data, size_t size) {
  EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Sha1::hexDigest() {
  // The digest starts zero-filled, so every byte toHex reads is set.
  std::array<uint8_t, 20> digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &len);
  return toHex(digest);
}

}  // namespace tavir
