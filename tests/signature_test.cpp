// Manifest signatures: base64, the two forms of an ECDSA signature, reading
// keys, and signing and verifying on the platform's own crypto (OpenSSL on
// Linux, CNG under Wine) against signatures that openssl made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature.h"
#include "testkeys.h"
#include "url.h"

namespace tavir::test {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(Base64, DecodesOnlyThePaddedStandardAlphabet) {
  struct Row {
    std::string text;
    bool ok;
    std::string decoded;
  } rows[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"+/+/", true, bytes({0xFB, 0xFF, 0xBF})},
      {"Zg", false, ""},  // padding left out
      {"Zm9", false, ""},
      {"Zg=a", false, ""},  // something after the padding
      {"Z===", false, ""},
      {"Zh==", false, ""},    // bits left over under the padding
      {"Zm9v\n", false, ""},  // white space is the caller's to trim
      {"Zm 9v", false, ""},
      {"-_-_", false, ""},  // the URL-safe alphabet
      {std::string("Zm\0v", 4), false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out = "untouched";
    EXPECT_EQ(decodeBase64(row.text, &out), row.ok);
    EXPECT_EQ(out, row.ok ? row.decoded : "untouched");
  }
  for (const std::string& s : {std::string(), bytes({0}), bytes({0xFF, 0}), bytes({1, 2, 3, 4})}) {
    std::string back;
    EXPECT_TRUE(decodeBase64(encodeBase64(s), &back));
    EXPECT_EQ(back, s);
  }
}

TEST(SignatureForms, DerAndRawAreTheSameSignature) {
  // openssl's signatures come in DER; each has one raw form, and that raw
  // form gives back the same bytes.
  for (const char* text : {keys::kSampleSigA, keys::kSampleSigB}) {
    std::string der;
    ASSERT_TRUE(decodeBase64(text, &der));
    RawSignature raw;
    ASSERT_TRUE(signatureFromDer(der, &raw));
    EXPECT_EQ(signatureToDer(raw), der);
  }
  // Integers in DER are as short as they can be, and positive.
  RawSignature raw{};
  raw[31] = 0x01;  // r = 1
  raw[32] = 0x80;  // s has its top bit set
  std::string der = signatureToDer(raw);
  EXPECT_EQ(der.substr(0, 7), bytes({0x30, 0x26, 0x02, 0x01, 0x01, 0x02, 0x21}));
  EXPECT_EQ(der[7], '\0');
  RawSignature back;
  ASSERT_TRUE(signatureFromDer(der, &back));
  EXPECT_EQ(back, raw);
}

TEST(SignatureForms, MalformedDerIsRefused) {
  const std::string r32(32, '\x11');
  struct Row {
    const char* what;
    std::string der;
  } rows[] = {
      {"empty", ""},
      {"not a sequence", bytes({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})},
      {"one integer", bytes({0x30, 0x03, 0x02, 0x01, 0x01})},
      {"three integers", bytes({0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})},
      {"bytes after", bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00})},
      {"length beyond the end", bytes({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})},
      {"negative", bytes({0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01})},
      {"zero padding not needed", bytes({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01})},
      {"empty integer", bytes({0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x01})},
      {"long form of a short length",
       bytes({0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})},
      {"33 bytes of value",
       bytes({0x30, 0x26, 0x02, 0x21}) + "\x01" + r32 + bytes({0x02, 0x01, 0x01})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RawSignature raw;
    EXPECT_FALSE(signatureFromDer(row.der, &raw));
  }
}

TEST(SignatureKeys, PublicKeys) {
  std::vector<P256PublicKey> both;
  std::string err;
  ASSERT_TRUE(
      readPublicKeys(std::string(keys::kP256APub) + "# a comment\n" + keys::kP256BPub, &both, &err))
      << err;
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0].point, both[1].point);

  struct Row {
    std::string pem;
    std::string error;
  } rows[] = {
      {"", "no \"PUBLIC KEY\" block"},
      {keys::kP256A, "no \"PUBLIC KEY\" block"},  // a private key is not taken for one
      {keys::kP384Pub, "key 1 is not an EC P-256 key: its curve is not P-256"},
      {std::string(keys::kP256APub) + keys::kRsaPub,
       "key 2 is not an EC P-256 key: it is an RSA key"},
      {"-----BEGIN PUBLIC KEY-----\nnot*base64\n-----END PUBLIC KEY-----\n",
       "key 1 is not valid PEM"},
      {"-----BEGIN PUBLIC KEY-----\nMAA=\n-----END PUBLIC KEY-----\n",
       "key 1 is not a valid public key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pem);
    std::vector<P256PublicKey> out;
    EXPECT_FALSE(readPublicKeys(row.pem, &out, &err));
    EXPECT_EQ(err, row.error);
  }
}

TEST(SignatureKeys, PrivateKeys) {
  // The same key in both of openssl's forms, and after the "EC PARAMETERS"
  // block that `openssl ecparam -genkey` writes first.
  P256PrivateKey sec1;
  P256PrivateKey pkcs8;
  P256PrivateKey withParams;
  std::string err;
  ASSERT_TRUE(readPrivateKey(keys::kP256A, &sec1, &err)) << err;
  ASSERT_TRUE(readPrivateKey(keys::kP256APkcs8, &pkcs8, &err)) << err;
  ASSERT_TRUE(readPrivateKey(std::string("-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n"
                                         "-----END EC PARAMETERS-----\n") +
                                 keys::kP256A,
                             &withParams, &err))
      << err;
  EXPECT_EQ(sec1.d, pkcs8.d);
  EXPECT_EQ(sec1.d, withParams.d);
  std::vector<P256PublicKey> pub;
  ASSERT_TRUE(readPublicKeys(keys::kP256APub, &pub, &err));
  EXPECT_EQ(sec1.pub.point, pub[0].point);
  EXPECT_EQ(pkcs8.pub.point, pub[0].point);

  const std::string prefix = "not an EC P-256 private key: ";
  struct Row {
    std::string pem;
    std::string why;
  } rows[] = {
      {keys::kP384, "its curve is not P-256"},
      {keys::kRsa, "it is an RSA key"},
      {keys::kP256AEncrypted, "it is encrypted"},
      {keys::kP256APub, "no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block"},
      {"", "no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block"},
      {"-----BEGIN EC PRIVATE KEY-----\n%%%%\n-----END EC PRIVATE KEY-----\n",
       "it is not valid PEM"},
      {"-----BEGIN EC PRIVATE KEY-----\nMAA=\n-----END EC PRIVATE KEY-----\n",
       "it is not a valid EC key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    P256PrivateKey key;
    EXPECT_FALSE(readPrivateKey(row.pem, &key, &err));
    EXPECT_EQ(err, prefix + row.why);
  }
}

TEST(ManifestSignature, OneOfTheKeysMustVerifyIt) {
  const std::string both = std::string(keys::kP256APub) + keys::kP256BPub;
  const std::string sample = keys::kSample;
  struct Row {
    const char* what;
    std::string manifest;
    std::string signature;
    std::string keys;
    std::string error;  // "" when it verifies
  } rows[] = {
      {"by key a", sample, keys::kSampleSigA, both, ""},
      {"by key b", sample, keys::kSampleSigB, both, ""},
      {"white space around it", sample, std::string("\r\n ") + keys::kSampleSigA + "\n", both, ""},
      {"by another key", sample, keys::kSampleSigB, keys::kP256APub,
       "manifest signature does not verify"},
      {"a changed manifest", sample + " ", keys::kSampleSigA, both,
       "manifest signature does not verify"},
      {"not base64", sample, "not a signature", both, "manifest signature is not base64"},
      {"white space inside it", sample,
       std::string(keys::kSampleSigA, 8) + "\n" + (keys::kSampleSigA + 8), both,
       "manifest signature is not base64"},
      {"empty", sample, "", both, "manifest signature does not verify"},
      {"base64 but not DER", sample, "AAAA", both, "manifest signature does not verify"},
      {"keys that cannot be read", sample, keys::kSampleSigA, keys::kP384Pub,
       "manifest keys: key 1 is not an EC P-256 key: its curve is not P-256"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string err;
    EXPECT_EQ(verifyManifestSignature(row.manifest, row.signature, row.keys, &err),
              row.error.empty());
    EXPECT_EQ(err, row.error);
  }
}

TEST(ManifestSignature, SignedHereVerifiesThere) {
  P256PrivateKey a;
  P256PrivateKey b;
  std::string err;
  ASSERT_TRUE(readPrivateKey(keys::kP256A, &a, &err)) << err;
  ASSERT_TRUE(readPrivateKey(keys::kP256B, &b, &err)) << err;
  const std::string manifest = "{\"files\":[]}\n";
  std::string text;
  ASSERT_TRUE(signManifest(manifest, a, &text, &err)) << err;
  EXPECT_TRUE(verifyManifestSignature(manifest, text, keys::kP256APub, &err)) << err;
  EXPECT_FALSE(verifyManifestSignature(manifest, text, keys::kP256BPub, &err));
  // Base64 without line breaks of a DER signature, as openssl writes them.
  std::string der;
  RawSignature raw;
  ASSERT_TRUE(decodeBase64(text, &der));
  EXPECT_TRUE(signatureFromDer(der, &raw));

  // Halves of two keys do not make one: caught before anything is written.
  P256PrivateKey mixed = a;
  mixed.pub = b.pub;
  EXPECT_FALSE(signManifest(manifest, mixed, &text, &err));
  EXPECT_EQ(err, "the key's public part does not belong to its private part");
}

}  // namespace
}  // namespace tavir::test
