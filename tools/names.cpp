/*
 * Checks the strings tavir-manifest writes into a manifest or takes as addresses, each check
 * giving a readable reason, or "" when the string passes. nameProblem chains textProblem and
 * windowsProblem, and baseUrlProblem narrows httpAddressProblem to plain URL characters. globMatch
 * matches --exclude patterns recursively over the text.
 */
#include "names.h"

#include "filenames.h"
#include "text.h"
#include "url.h"

namespace tavir {
namespace {

// The bytes of the character at the start of `text`: one for a byte that
// does not begin valid UTF-8.
size_t utf8Length(std::string_view text) {
  size_t i = 0;
  char32_t cp = 0;
  // On a byte that does not decode, only that byte is skipped, so '?' in globMatch still moves
  // forward.
  return decodeUtf8(text, &i, &cp) ? i : 1;
}

}  // namespace

std::string textProblem(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    // decodeUtf8 moves i past each character, so the loop stops at the first problem or at the end
    // of the text.
    if (!decodeUtf8(text, &i, &cp)) return "it is not valid UTF-8";
    if (isLineBreak(cp)) return "it holds a line break";
    if (isControl(cp)) return "it holds a control character";
  }
  return "";
}

std::string windowsProblem(std::string_view name) {
  if (name.find_first_of("\\:*?\"<>|") != std::string_view::npos) {
    return "it holds one of \\ : * ? \" < > |, which Windows does not allow in a name";
  }
  std::string problem = windowsNameProblem(name);
  return problem.empty() ? "" : "it " + problem;
}

std::string encodePath(std::string_view path) { return percentEncode(path, "/"); }

std::string httpAddressProblem(std::string_view address) {
  Url url;
  if (!parseUrl(address, &url) || (url.scheme != "http" && url.scheme != "https")) {
    return "it is not an http:// or https:// address";
  }
  if (!url.hasAuthority || url.host.empty()) return "it names no host";
  return "";
}

std::string baseUrlProblem(std::string_view base) {
  for (char c : base) {
    auto u = static_cast<unsigned char>(c);
    // Only unreserved and reserved URL characters and '%' pass; any byte of 0x80 or above fails
    // here, so a base holding non-ASCII text is refused.
    bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                   std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
    if (!allowed) {
      return "it holds " + inQuotes(std::string(1, c)) +
             ", which a URL must percent-encode (or a byte that is not ASCII)";
    }
  }
  if (base.find_first_of("?#") != std::string_view::npos) {
    return "a query or fragment (\"?\" or \"#\") cannot be followed by file paths";
  }
  return httpAddressProblem(base);
}

std::string nameProblem(std::string_view name) {
  if (std::string why = textProblem(name); !why.empty()) return why;
  return windowsProblem(name);
}

bool globMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, 2) == "**") {
    if (pattern.substr(0, 3) == "**/" && globMatch(pattern.substr(3), text)) return true;
    // Otherwise "**" swallows any prefix of the text, slashes included, and the rest of the
    // pattern is tried at every position.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (globMatch(pattern.substr(2), text.substr(i))) return true;
    }
    return false;
  }
  if (pattern[0] == '*') {
    // "*" tries ever longer runs but stops at a '/', so "a*" matches "ab" but not "ab/c".
    for (size_t i = 0;; ++i) {
      if (globMatch(pattern.substr(1), text.substr(i))) return true;
      if (i == text.size() || text[i] == '/') return false;
    }
  }
  if (text.empty()) return false;
  if (pattern[0] == '?') {
    // "?" takes one whole UTF-8 character, never a '/'.
    return text[0] != '/' && globMatch(pattern.substr(1), text.substr(utf8Length(text)));
  }
  return pattern[0] == text[0] && globMatch(pattern.substr(1), text.substr(1));
}

}  // namespace tavir
