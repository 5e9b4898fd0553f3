// UTF-8 as the operator's tool reads and writes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavir {

// Decodes the code point at text[*i] strictly (no overlong forms, no
// surrogates, nothing above U+10FFFF) and moves *i past it.
bool decodeUtf8(std::string_view text, size_t* i, char32_t* cp);

// Appends the UTF-8 form of `cp`, a Unicode scalar value.
void appendUtf8(char32_t cp, std::string* out);

bool isLineBreak(char32_t cp);
bool isControl(char32_t cp);

// `text` fit for a message: line breaks, control characters and bytes that
// are not UTF-8 written as escapes.
std::string shown(std::string_view text);

// shown(text) in double quotes.
std::string inQuotes(std::string_view text);

}  // namespace tavir
