// Manifest signatures: ECDSA on the P-256 curve over the SHA-256 of the
// manifest body, carried as base64 of the DER signature, which is what
//   openssl dgst -sha256 -sign key.pem manifest.json | base64 -w0
// writes. The keys are PEM text: "PUBLIC KEY" blocks for the launchers, one
// EC private key for the operator's tool.
//
// Reading keys and signatures is portable; the curve arithmetic and SHA-256
// come from the platform (signature-openssl.cpp, signature-bcrypt.cpp), which
// takes keys as raw points and signatures as r || s.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavir {

using Sha256Digest = std::array<uint8_t, 32>;
// r and s, 32 big-endian bytes each.
using RawSignature = std::array<uint8_t, 64>;

struct P256PublicKey {
  std::array<uint8_t, 65> point{};  // 0x04, X, Y
};

struct P256PrivateKey {
  std::array<uint8_t, 32> d{};
  P256PublicKey pub;
};

// The DER form (SEQUENCE of two INTEGERs) and the raw form of a signature.
// The DER reader refuses what is not plain DER for P-256: long lengths,
// negative or padded integers, integers longer than 32 bytes, bytes after.
bool signatureFromDer(std::string_view der, RawSignature* out);
std::string signatureToDer(const RawSignature& raw);

// Every "PUBLIC KEY" block of `pem`, each of which must be a P-256 key; at
// least one must be there.
bool readPublicKeys(std::string_view pem, std::vector<P256PublicKey>* out, std::string* err);

// A P-256 private key in PEM, as "EC PRIVATE KEY" or as unencrypted
// "PRIVATE KEY" (PKCS#8) that carries its public point, which openssl
// always writes. *err says why another key is refused.
bool readPrivateKey(std::string_view pem, P256PrivateKey* out, std::string* err);

// Whether one of the keys in `keysPem` signed `manifest`; `signatureText` is
// the body of the .sig file. *err is "manifest signature is not base64",
// "manifest signature does not verify", or says what is wrong with the keys.
bool verifyManifestSignature(std::string_view manifest, std::string_view signatureText,
                             std::string_view keysPem, std::string* err);

// The .sig text for `manifest`: base64 of the DER signature, no line break.
// The signature is checked against the key's public point before it is given
// out, so a key whose two halves do not belong together is caught here.
bool signManifest(std::string_view manifest, const P256PrivateKey& key, std::string* signatureText,
                  std::string* err);

// The platform's part.
Sha256Digest sha256(std::string_view data);
bool p256Verify(const P256PublicKey& key, const Sha256Digest& digest, const RawSignature& sig);
bool p256Sign(const P256PrivateKey& key, const Sha256Digest& digest, RawSignature* out,
              std::string* err);

}  // namespace tavir
