// What tavir-manifest accepts as a name, path, realm or address, and how
// --exclude patterns match names.
#pragma once

#include <string>
#include <string_view>

namespace tavir {

// Why `text` cannot stand in the manifest as a name, path or realm: it is
// not UTF-8, or holds a line break or control character; "" when it can.
std::string textProblem(std::string_view text);

// Why Windows cannot keep a file under this name in a folder; "" when it can.
// A backslash is a separator there, so a name that holds one on this side
// would land somewhere else.
std::string windowsProblem(std::string_view name);

// Why a file or folder cannot be listed under this name: textProblem, then
// windowsProblem; "" when it can.
std::string nameProblem(std::string_view name);

// Each part of a "/" separated path, percent-encoded but for the characters
// RFC 3986 leaves unreserved.
std::string encodePath(std::string_view path);

// Why `address` is not an absolute http:// or https:// address with a host;
// "" when it is.
std::string httpAddressProblem(std::string_view address);

// Why `base` cannot be the address files are published under (a character a
// URL must encode, a query or fragment, not an http(s) address); "" when it
// can.
std::string baseUrlProblem(std::string_view base);

// Whether `text` matches the glob `pattern`: "*" and "?" (one character)
// stay within one name, "**" crosses "/" too, and "**/" may match nothing.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace tavir
