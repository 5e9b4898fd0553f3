/*
 * Strict UTF-8 decoding and encoding, and escaping of text for messages. shown walks the text with
 * decodeUtf8, copying each valid character as its own bytes and turning line breaks, control
 * characters and undecodable bytes into escapes; inQuotes wraps that result in double quotes.
 * appendUtf8 reverses decodeUtf8 for scalar values.
 */
#include "text.h"

#include <cstdio>

namespace tavir {

bool decodeUtf8(std::string_view text, size_t* i, char32_t* cp) {
  auto c = static_cast<unsigned char>(text[*i]);
  size_t length = 0;
  char32_t least = 0;
  if (c < 0x80) {
    *cp = c;
    ++*i;
    return true;
  }
  // 0xC0 and 0xC1 are left out: they could only begin overlong two-byte forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, least = 0x80, *cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, least = 0x800, *cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, least = 0x10000, *cp = c & 0x07;
  } else {
    return false;
  }
  // Example: "\xE2\x82" at *i = 0 needs three bytes with two left, so false comes before anything
  // past the end is read.
  if (text.size() - *i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    auto d = static_cast<unsigned char>(text[*i + k]);
    if ((d & 0xC0) != 0x80) return false;
    *cp = (*cp << 6) | (d & 0x3F);
  }
  // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800, and is refused.
  if (*cp < least || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
  *i += length;
  return true;
}

void appendUtf8(char32_t cp, std::string* out) {
  auto byte = [out](char32_t b) { out->push_back(static_cast<char>(b)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

bool isLineBreak(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::string shown(std::string_view text) {
  std::string out;
  char hex[16];
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t cp = 0;
    if (!decodeUtf8(text, &i, &cp)) {
      // On failure *i has not moved, so only the lead byte is escaped and the next byte is tried
      // as a fresh start.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += hex;
      ++i;
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (isControl(cp) || isLineBreak(cp)) {
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(cp));
      out += hex;
    } else {
      // The original bytes are copied rather than cp being encoded again.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string inQuotes(std::string_view text) {
  std::string out(1, '"');
  out += shown(text);
  out += '"';
  return out;
}

}  // namespace tavir
