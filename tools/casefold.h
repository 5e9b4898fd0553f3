// Letter case as Windows compares file names: NTFS upper-cases each UTF-16
// code unit by a fixed table, Unicode's simple uppercase mapping, and then
// compares exactly. Two names with the same upper-case form are one file.
#pragma once

#include <string>
#include <string_view>

namespace tavir {

// The simple uppercase of `cp`; `cp` itself when it has none, and for every
// code point beyond the Basic Multilingual Plane, which NTFS leaves alone.
char32_t windowsUpper(char32_t cp);

// `utf8` with each code point upper-cased as above; bytes that are not
// UTF-8 stay as they are.
std::string windowsUpper(std::string_view utf8);

}  // namespace tavir
