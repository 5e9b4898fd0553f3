// The names a file may have inside the client folder. The programs players
// run are Windows programs, so a name Windows would not store as a plain
// file in a folder is refused on every platform alike.
#pragma once

#include <string>
#include <string_view>

namespace tavir {

// Why Windows cannot keep a file named `name` (one part of a path, UTF-8)
// as a plain file in a folder, as a phrase such as "is a device name on
// Windows"; "" when it can. A path separator is not judged here.
std::string windowsNameProblem(std::string_view name);

}  // namespace tavir
