// The platform's part of manifest signatures over OpenSSL 3.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "signature.h"

namespace tavir {
namespace {

// Adapts an OpenSSL free function to unique_ptr so each handle below is released on every return
// path. BIGNUMs use BN_clear_free, which wipes the private value before freeing it.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// A P-256 key from its point and, for signing, its private value. OpenSSL
// refuses a point that is not on the curve.
PkeyPtr makeKey(const P256PublicKey& pub, const std::array<uint8_t, 32>* d) {
  // Builds a parameter list naming the curve, the 65-byte point with its 0x04 prefix and, when
  // given, the private scalar. It then asks the EC key management to create a key from that list.
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  // BN_bin2bn reads d as a big-endian number. A null d leaves priv null, which also skips the
  // private push below.
  BnPtr priv(d ? BN_bin2bn(d->data(), static_cast<int>(d->size()), nullptr) : nullptr);
  if (!bld || (d && !priv) ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.point.data(),
                                        pub.point.size()) ||
      (priv && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()))) {
    return nullptr;
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // With d the key is a full key pair that can sign; without it the key is public only.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0) {
    return nullptr;
  }
  return PkeyPtr(key);
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // One call hashes the whole view into the 32-byte array.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

bool p256Verify(const P256PublicKey& key, const Sha256Digest& digest, const RawSignature& sig) {
  // A key OpenSSL refuses, such as one whose point is off the curve, verifies nothing.
  PkeyPtr pkey = makeKey(key, nullptr);
  if (!pkey) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // OpenSSL reads the DER form only.
  std::string der = signatureToDer(sig);
  // Only a return of exactly 1 counts: EVP_PKEY_verify gives 0 for a wrong signature and a
  // negative value for an error.
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                         digest.data(), digest.size()) == 1;
}

bool p256Sign(const P256PrivateKey& key, const Sha256Digest& digest, RawSignature* out,
              std::string* err) {
  PkeyPtr pkey = makeKey(key.pub, &key.d);
  if (!pkey) {
    *err = "OpenSSL does not take the key (is its public point on the curve?)";
    return false;
  }
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // The largest P-256 DER signature is 72 bytes: two 33-byte integers with 2-byte headers inside a
  // 2-byte sequence header. 80 bytes leaves room for it.
  unsigned char der[80];
  // length goes in as the buffer's size and comes back as the signature's size.
  size_t length = sizeof der;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), der, &length, digest.data(), digest.size()) <= 0 ||
      !signatureFromDer(std::string_view(reinterpret_cast<char*>(der), length), out)) {
    *err = "OpenSSL could not sign";
    return false;
  }
  return true;
}

}  // namespace tavir
