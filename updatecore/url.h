// Just enough of RFC 3986 for following redirects and keeping passwords out
// of error texts.
#pragma once

#include <string>
#include <string_view>

namespace tavir {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string userinfo;  // as written, without "@"
  std::string host;      // as written; IPv6 literals keep their brackets
  std::string port;      // digits, may be empty
  std::string path;      // from the first "/" on, may be empty
  std::string query;     // without "?", hasQuery tells an empty one apart
  bool hasQuery = false;
  bool hasAuthority = false;

  // Host in lower case, without IPv6 brackets.
  std::string hostName() const;
  // The port written, or the scheme's default (80 / 443, 0 for others).
  int portNumber() const;
  std::string str() const;  // the URL without any fragment
};

// Parses an absolute URL. False when it has no scheme.
bool parseUrl(std::string_view text, Url* out);

// Resolves a reference (a redirect's Location) against a base URL.
bool resolveUrl(const Url& base, std::string_view ref, Url* out);

// `s` with each %XX sequence replaced by its byte; anything else as written.
std::string percentDecode(std::string_view s);

// `s` with every byte percent-encoded but RFC 3986's unreserved characters
// and those in `keep`.
std::string percentEncode(std::string_view s, std::string_view keep = "");

// A request target (path and query) ready for the request line: control
// characters, the space and bytes from 0x7F on percent-encoded, which is how
// servers expect a non-ASCII path; every other byte, "%" included, as written.
std::string escapeTarget(std::string_view target);

// Base64 with the standard alphabet and its padding, nothing else: no white
// space inside.
bool decodeBase64(std::string_view text, std::string* out);
std::string encodeBase64(std::string_view bytes);

// `text` with the password of `url`, wherever it appears, replaced by "xxxxx".
std::string redactPassword(std::string text, std::string_view url);

}  // namespace tavir
