/*
 * Reads and writes the key and signature formats that manifest signing needs. PEM blocks are found
 * by label and their base64 is decoded to DER. A small DER reader then walks public-key, PKCS#8
 * and RFC 5915 structures to pull out P-256 points and private values. Signatures travel as base64
 * DER and are converted to and from the r || s form, 32 bytes each, that p256Sign and p256Verify
 * use. Verification tries each listed key against the manifest's SHA-256 digest, and signing
 * checks its own result against the key's public part.
 */
#include "signature.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "url.h"

namespace tavir {
namespace {

using namespace std::string_view_literals;


// Only the six ASCII whitespace characters count, whatever the locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Sets *err and returns false, so each error path fits in one return statement.
bool fail(std::string* err, std::string why) {
  *err = std::move(why);
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// DER, as much of it as keys and signatures need.

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kContext0 = 0xA0;
constexpr uint8_t kContext1 = 0xA1;

// Object identifiers, as their DER content bytes.
constexpr std::string_view kEcPublicKey = "\x2A\x86\x48\xCE\x3D\x02\x01"sv;  // 1.2.840.10045.2.1
constexpr std::string_view kP256 = "\x2A\x86\x48\xCE\x3D\x03\x01\x07"sv;     // 1.2.840.10045.3.1.7
constexpr std::string_view kRsa = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"sv;  // 1.2.840.113549.1.1.1

// Walks one level of DER elements in order, with each next consuming one tag-length-value from the
// front. A nested structure gets its own reader over the content view, which points into the same
// bytes.
class DerReader {
 public:
  explicit DerReader(std::string_view der) : rest_(der) {}

  bool empty() const { return rest_.empty(); }

  // The content of the next element, which must have `tag`. Lengths must be
  // in their shortest form.
  bool next(uint8_t tag, std::string_view* content) {
    // A wrong tag returns before rest_ changes, so callers can probe optional elements such as [0]
    // and [1] and then go on reading.
    if (rest_.size() < 2 || static_cast<uint8_t>(rest_[0]) != tag) return false;
    size_t length = static_cast<uint8_t>(rest_[1]);
    size_t header = 2;
    if (length >= 0x80) {
      // In the long form, the low seven bits count the length bytes. Only 1 or 2 are taken, which
      // caps lengths at 65535.
      size_t bytes = length - 0x80;
      if (bytes == 0 || bytes > 2 || rest_.size() < 2 + bytes) return false;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) {
        length = (length << 8) | static_cast<uint8_t>(rest_[2 + i]);
      }
      // Lengths must use their shortest form. For example, 81 05 fails because 05 fits the short
      // form, and 82 00 FF fails because FF fits in one byte.
      if (length < 0x80 || (bytes == 2 && length < 0x100)) return false;
      header += bytes;
    }
    // header is at most rest_.size() by the checks above, so the subtraction cannot wrap.
    if (rest_.size() - header < length) return false;
    *content = rest_.substr(header, length);
    rest_.remove_prefix(header + length);
    return true;
  }

 private:
  std::string_view rest_;
};

// A BIT STRING holding an uncompressed P-256 point.
bool readPoint(std::string_view bits, P256PublicKey* out) {
  // A valid value is 66 bytes: an unused-bits count of zero, then 0x04 and 64 bytes of X and Y.
  // The copy keeps the 0x04, so point holds 65 bytes.
  if (bits.size() != 66 || bits[0] != '\0' || bits[1] != '\x04') return false;
  std::memcpy(out->point.data(), bits.data() + 1, 65);
  return true;
}

// AlgorithmIdentifier: why it is not id-ecPublicKey on P-256, or "".
std::string algorithmProblem(std::string_view algorithm) {
  // For an EC key the parameter is the curve's OID. An RSA OID gets a message of its own.
  DerReader r(algorithm);
  std::string_view oid;
  std::string_view curve;
  if (!r.next(kOid, &oid)) return "it is not a valid key";
  if (oid == kRsa) return "it is an RSA key";
  if (oid != kEcPublicKey) return "it is not an EC key";
  if (!r.next(kOid, &curve)) return "its curve is not named";
  if (curve != kP256) return "its curve is not P-256";
  return "";
}

// ECPrivateKey (RFC 5915). `curveKnown` when the PKCS#8 wrapper named P-256.
bool readEcPrivateKey(std::string_view der, bool curveKnown, P256PrivateKey* out,
                      std::string* err) {
  // version must be the single byte 1, followed by d as an OCTET STRING. The optional [0] curve
  // and [1] point must come in that order, since the reader only moves forward.
  DerReader outer(der);
  std::string_view body;
  std::string_view version;
  std::string_view d;
  if (!outer.next(kSequence, &body)) return fail(err, "it is not a valid key");
  DerReader r(body);
  if (!r.next(kInteger, &version) || version != std::string_view("\x01", 1) ||
      !r.next(kOctetString, &d)) {
    return fail(err, "it is not a valid EC key");
  }
  bool havePoint = false;
  std::string_view tagged;
  // A [0] naming another curve fails even when the PKCS#8 wrapper already said P-256.
  if (r.next(kContext0, &tagged)) {
    DerReader params(tagged);
    std::string_view curve;
    if (!params.next(kOid, &curve)) return fail(err, "its curve is not named");
    if (curve != kP256) return fail(err, "its curve is not P-256");
    curveKnown = true;
  }
  if (r.next(kContext1, &tagged)) {
    DerReader pub(tagged);
    std::string_view bits;
    if (!pub.next(kBitString, &bits) || !readPoint(bits, &out->pub)) {
      return fail(err, "its public key is not an uncompressed P-256 point");
    }
    havePoint = true;
  }
  // With curveKnown from the wrapper, an ECPrivateKey without [0] is still accepted.
  if (!curveKnown) return fail(err, "it does not name its curve");
  // A shorter d is refused, not zero-padded.
  if (d.size() != 32) return fail(err, "its private value is not 32 bytes long");
  // The public point is required because both platform files build the signing key from point and
  // d together, and signManifest verifies with key.pub.
  if (!havePoint) return fail(err, "it does not carry its public key");
  std::memcpy(out->d.data(), d.data(), 32);
  return true;
}

// PrivateKeyInfo (PKCS#8, unencrypted).
bool readPkcs8(std::string_view der, P256PrivateKey* out, std::string* err) {
  // version is read only to step past it. The algorithm must be EC on P-256, and the inner OCTET
  // STRING holds an ECPrivateKey whose curve is then taken as known.
  DerReader outer(der);
  std::string_view body;
  std::string_view version;
  std::string_view algorithm;
  std::string_view inner;
  if (!outer.next(kSequence, &body)) return fail(err, "it is not a valid key");
  DerReader r(body);
  if (!r.next(kInteger, &version) || !r.next(kSequence, &algorithm) ||
      !r.next(kOctetString, &inner)) {
    return fail(err, "it is not a valid key");
  }
  if (std::string why = algorithmProblem(algorithm); !why.empty()) return fail(err, why);
  return readEcPrivateKey(inner, true, out, err);
}

struct PemBlock {
  std::string label;
  std::string der;
  bool valid = false;  // the base64 between the lines decoded
};

// Every "-----BEGIN X-----" ... "-----END X-----" block, in order.
std::vector<PemBlock> pemBlocks(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  std::vector<PemBlock> blocks;
  // The search resumes after each END line, so blocks come in order and text between them is
  // skipped.
  for (size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at)) {
    size_t labelStart = at + kBegin.size();
    size_t labelEnd = text.find(kDashes, labelStart);
    if (labelEnd == std::string_view::npos) break;
    PemBlock block;
    block.label = std::string(text.substr(labelStart, labelEnd - labelStart));
    // The END line must repeat the BEGIN label exactly.
    std::string end = "-----END " + block.label + "-----";
    size_t bodyStart = labelEnd + kDashes.size();
    size_t bodyEnd = text.find(end, bodyStart);
    // A block without its END line is kept with valid false and ends the scan.
    if (bodyEnd == std::string_view::npos) {
      blocks.push_back(std::move(block));
      break;
    }
    std::string base64;
    // All whitespace between the lines is dropped before decoding, so line lengths and CRLF
    // endings make no difference.
    for (char c : text.substr(bodyStart, bodyEnd - bodyStart)) {
      if (!isSpace(c)) base64 += c;
    }
    block.valid = decodeBase64(base64, &block.der);
    blocks.push_back(std::move(block));
    at = bodyEnd + end.size();
  }
  return blocks;
}

}  // namespace

// Accepts exactly SEQUENCE { INTEGER r, INTEGER s } with nothing before or after, then
// right-aligns each value in its 32-byte half. For example, a 31-byte r lands at offset 1 with
// raw[0] zero.
bool signatureFromDer(std::string_view der, RawSignature* out) {
  DerReader outer(der);
  std::string_view body;
  if (!outer.next(kSequence, &body) || !outer.empty()) return false;
  DerReader r(body);
  RawSignature raw{};
  for (size_t half = 0; half < 2; ++half) {
    std::string_view n;
    // Empty and negative integers fail; the sign byte is dropped only when the next byte has its
    // top bit set.
    if (!r.next(kInteger, &n) || n.empty() || (n[0] & 0x80)) return false;
    if (n.size() > 1 && n[0] == '\0') {
      if (!(n[1] & 0x80)) return false;  // a zero byte that is not needed
      n.remove_prefix(1);
    }
    if (n.size() > 32) return false;
    std::memcpy(raw.data() + half * 32 + (32 - n.size()), n.data(), n.size());
  }
  if (!r.empty()) return false;
  *out = raw;
  return true;
}

std::string signatureToDer(const RawSignature& raw) {
  std::string body;
  for (size_t half = 0; half < 2; ++half) {
    std::string_view n(reinterpret_cast<const char*>(raw.data()) + half * 32, 32);
    while (n.size() > 1 && n[0] == '\0') n.remove_prefix(1);
    // For example, an r starting with 0x9C becomes 02 21 00 9C ..., 33 content bytes.
    const bool pad = n[0] & 0x80;  // a zero byte keeps it positive
    body.push_back(static_cast<char>(kInteger));
    body.push_back(static_cast<char>(n.size() + pad));
    if (pad) body.push_back('\0');
    body.append(n);
  }
  // At most 2 × 35 bytes: the short form of the length always serves.
  std::string der;
  der.push_back(static_cast<char>(kSequence));
  der.push_back(static_cast<char>(body.size()));
  der.append(body);
  return der;
}

// Blocks with other labels are skipped, but every "PUBLIC KEY" block must parse. The first bad one
// fails the whole set and is named by its position among the public-key blocks.
bool readPublicKeys(std::string_view pem, std::vector<P256PublicKey>* out, std::string* err) {
  std::vector<P256PublicKey> keys;
  for (const PemBlock& block : pemBlocks(pem)) {
    if (block.label != "PUBLIC KEY") continue;
    std::string which = "key " + std::to_string(keys.size() + 1);
    DerReader outer(block.der);
    std::string_view body;
    std::string_view algorithm;
    std::string_view bits;
    P256PublicKey key;
    // An undecodable body and one not starting with a SEQUENCE give the same message.
    if (!block.valid || !outer.next(kSequence, &body))
      return fail(err, which + " is not valid PEM");
    DerReader r(body);
    if (!r.next(kSequence, &algorithm) || !r.next(kBitString, &bits)) {
      return fail(err, which + " is not a valid public key");
    }
    if (std::string why = algorithmProblem(algorithm); !why.empty()) {
      return fail(err, which + " is not an EC P-256 key: " + why);
    }
    if (!readPoint(bits, &key)) return fail(err, which + " is not an uncompressed P-256 point");
    keys.push_back(key);
  }
  // *out changes only when at least one key was read.
  if (keys.empty()) return fail(err, "no \"PUBLIC KEY\" block");
  *out = std::move(keys);
  return true;
}

// Only the first block with a private-key label is considered; blocks with other labels before it
// are skipped. why carries the reason for that first block into the error.
bool readPrivateKey(std::string_view pem, P256PrivateKey* out, std::string* err) {
  std::string why = "no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block";
  for (const PemBlock& block : pemBlocks(pem)) {
    bool ok = false;
    if (block.label == "ENCRYPTED PRIVATE KEY") {
      why = "it is encrypted";
    } else if (block.label == "RSA PRIVATE KEY") {
      why = "it is an RSA key";
    } else if (block.label != "EC PRIVATE KEY" && block.label != "PRIVATE KEY") {
      continue;
    } else if (!block.valid) {
      why = "it is not valid PEM";
    } else {
      ok = block.label == "EC PRIVATE KEY" ? readEcPrivateKey(block.der, false, out, &why)
                                           : readPkcs8(block.der, out, &why);
    }
    if (ok) return true;
    break;  // the first private key is the one meant
  }
  *err = "not an EC P-256 private key: " + why;
  return false;
}

bool verifyManifestSignature(std::string_view manifest, std::string_view signatureText,
                             std::string_view keysPem, std::string* err) {
  std::vector<P256PublicKey> keys;
  // Key errors get a prefix so they read apart from signature errors.
  if (!readPublicKeys(keysPem, &keys, err)) {
    *err = "manifest keys: " + *err;
    return false;
  }
  std::string der;
  // Surrounding whitespace, such as a trailing newline, is trimmed before decoding.
  if (!decodeBase64(trimmed(signatureText), &der)) {
    *err = "manifest signature is not base64";
    return false;
  }
  RawSignature raw;
  // Base64 that is not a valid DER signature falls through to the same "does not verify" message
  // as a wrong signature.
  if (signatureFromDer(der, &raw)) {
    const Sha256Digest digest = sha256(manifest);
    // Any one listed key suffices.
    for (const P256PublicKey& key : keys) {
      if (p256Verify(key, digest, raw)) return true;
    }
  }
  *err = "manifest signature does not verify";
  return false;
}

bool signManifest(std::string_view manifest, const P256PrivateKey& key, std::string* signatureText,
                  std::string* err) {
  const Sha256Digest digest = sha256(manifest);
  RawSignature raw;
  if (!p256Sign(key, digest, &raw, err)) return false;
  // This catches a private value whose stated public point does not match it, since such a
  // signature would not verify under key.pub.
  if (!p256Verify(key.pub, digest, raw)) {
    *err = "the key's public part does not belong to its private part";
    return false;
  }
  *signatureText = encodeBase64(signatureToDer(raw));
  return true;
}

}  // namespace tavir
