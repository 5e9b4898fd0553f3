/*
 * URL handling for the update client. parseReference splits any URI reference into scheme,
 * userinfo, host, port, path and query, dropping the fragment; parseUrl and resolveUrl build on
 * it, and resolveUrl merges a relative reference into a base by RFC 3986 rules, cleaning paths
 * with removeDotSegments. The Url accessors normalise host and port when asked. Percent and base64
 * coding sit alongside; decodeBase64 takes only canonical text, and redactPassword reuses the
 * parser to blank a URL's password out of a message.
 */
#include "url.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace tavir {
namespace {

// The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' ||
                    c == '-' || c == '.');
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits any URI reference; `out->scheme` stays empty for a relative one.
void parseReference(std::string_view s, Url* out) {
  *out = Url{};
  // The fragment is cut before anything else, so a '?', '@' or ':' inside it is never read as
  // query, userinfo or port.
  if (size_t hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);

  size_t i = 0;
  while (i < s.size() && isSchemeChar(s[i], i == 0)) ++i;
  // Only a run of scheme characters that ends in ':' is a scheme: in "a/b:c" the run stops at '/',
  // so the whole text stays a relative path, and "1x:y" has none because it starts with a digit.
  if (i > 0 && i < s.size() && s[i] == ':') {
    out->scheme = lower(s.substr(0, i));
    s.remove_prefix(i + 1);
  }

  if (s.substr(0, 2) == "//") {
    out->hasAuthority = true;
    s.remove_prefix(2);
    size_t end = s.find_first_of("/?");
    std::string_view authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    // The last '@' divides, so in "u:p@x@host" the userinfo is "u:p@x" and the host is "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out->userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    // A colon counts as the port separator only after the last ']': "[::1]" keeps every colon in
    // its host, while "[::1]:8080" yields port "8080".
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon != std::string_view::npos &&
        (bracket == std::string_view::npos || colon > bracket)) {
      out->port = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    out->host = authority;
  }

  // The first '?' starts the query: "a?b?c" gives path "a" and query "b?c".
  size_t q = s.find('?');
  out->path = s.substr(0, q);
  if (q != std::string_view::npos) {
    out->hasQuery = true;
    out->query = s.substr(q + 1);
  }
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// strchr also finds the terminating '\0', which the first test excludes; the result is 0 to 63, or
// -1 for any other character.
int base64Value(char c) {
  const char* p = std::strchr(kAlphabet, c);
  return c != '\0' && p ? static_cast<int>(p - kAlphabet) : -1;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last segment written so far: for "/a/b/../c", out is "/a/b" when "/../c" is
      // reached, becomes "/a", and ends as "/a/c".
      size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 so a segment's leading '/' travels with it.
      size_t next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

}  // namespace

std::string Url::hostName() const {
  std::string_view h = host;
  // An IPv6 literal loses its brackets: "[::1]" gives "::1".
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return lower(h);
}

int Url::portNumber() const {
  if (!port.empty()) {
    int n = 0;
    for (char c : port) {
      // Checking n before it grows keeps it below 655360, so "99999999" returns -1 without int
      // overflow.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 65535) return -1;
      n = n * 10 + (c - '0');
    }
    return n <= 65535 ? n : -1;
  }
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // An empty port with any scheme but http or https gives 0.
  return 0;
}

std::string Url::str() const {
  std::string s = scheme + ":";
  if (hasAuthority) {
    s += "//";
    if (!userinfo.empty()) s += userinfo + "@";
    s += host;
    if (!port.empty()) s += ":" + port;
  }
  s += path;
  if (hasQuery) s += "?" + query;
  return s;
}

bool parseUrl(std::string_view text, Url* out) {
  parseReference(text, out);
  return !out->scheme.empty();
}

bool resolveUrl(const Url& base, std::string_view ref, Url* out) {
  Url r;
  parseReference(ref, &r);
  // A reference with its own scheme is taken whole; only its path is cleaned.
  if (!r.scheme.empty()) {
    r.path = removeDotSegments(r.path);
    *out = r;
    return true;
  }
  // A relative reference needs a base with a scheme.
  if (base.scheme.empty()) return false;
  Url t = base;
  if (r.hasAuthority) {
    t.userinfo = r.userinfo;
    t.host = r.host;
    t.port = r.port;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
    t.hasQuery = r.hasQuery;
  } else if (r.path.empty()) {
    // With no path in the reference the base path stays, and the base query is replaced only when
    // the reference carries one.
    if (r.hasQuery) {
      t.query = r.query;
      t.hasQuery = true;
    }
  } else {
    if (r.path.front() == '/') {
      t.path = removeDotSegments(r.path);
    } else if (base.hasAuthority && base.path.empty()) {
      t.path = removeDotSegments("/" + r.path);
    } else {
      // The reference replaces the base's last segment: "/d/f.json" with "x/y" gives "/d/x/y".
      size_t slash = base.path.rfind('/');
      std::string merged = slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1);
      t.path = removeDotSegments(merged + r.path);
    }
    t.query = r.query;
    t.hasQuery = r.hasQuery;
  }
  *out = t;
  return true;
}

std::string percentDecode(std::string_view s) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only '%' followed by two hex digits is decoded; "%4G" or a trailing "%4" is copied as
    // written.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string percentEncode(std::string_view s, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Unreserved characters and those in `keep` pass; any other byte becomes uppercase hex, so a
    // space becomes "%20".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
        keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string escapeTarget(std::string_view target) {
  // Printable ASCII but the unreserved characters, which are kept anyway.
  return percentEncode(target, "!\"#$%&'()*+,/:;<=>?@[\\]^`{|}");
}

bool decodeBase64(std::string_view text, std::string* out) {
  // Unpadded text is refused by length; empty text decodes to an empty string.
  if (text.size() % 4 != 0) return false;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is allowed only in the third and fourth places of the last group, and nothing but '='
      // may follow it.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // a character after "="
      v[k] = base64Value(c);
      if (v[k] < 0) return false;
    }
    uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                 (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // Bits that padding leaves over must be zero, so that one byte string
    // has one text.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return false;
    bytes += static_cast<char>(n >> 16);
    if (pad < 2) bytes += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) bytes += static_cast<char>(n & 0xFF);
  }
  *out = std::move(bytes);
  return true;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) {
      // n input bytes give n + 1 characters, then '=' to fill four.
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::string redactPassword(std::string text, std::string_view url) {
  Url u;
  parseReference(url, &u);
  size_t colon = u.userinfo.find(':');
  if (colon == std::string::npos) return text;
  std::string written = u.userinfo.substr(colon + 1);
  // Both as written in the URL and as sent, percent-decoded.
  for (const std::string& password : {written, percentDecode(written)}) {
    if (password.empty()) continue;
    // The search resumes after the inserted "xxxxx", so a password that occurs inside that
    // replacement cannot be matched again forever.
    for (size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at + 5)) {
      text.replace(at, password.size(), "xxxxx");
    }
  }
  return text;
}

}  // namespace tavir
