#include "filenames.h"

namespace tavir {
namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, whatever follows a dot: Windows
// opens the device for "nul.txt" too, and ignores spaces before the dot.
// Windows also takes the superscript digits for ports.
bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += asciiUpper(c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  std::string_view digit = std::string_view(upper).substr(3);
  for (std::string_view d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "\xC2\xB9",
                             "\xC2\xB2", "\xC2\xB3"}) {
    if (digit == d) return true;
  }
  return false;
}

}  // namespace

std::string windowsNameProblem(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) !=
                                                    std::string_view::npos) {
      return "holds a character Windows does not allow in a name (< > : \" | ? * or a control "
             "character)";
    }
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return "ends with a dot or a space, which Windows drops";
  }
  if (isDeviceName(name)) return "is a device name on Windows";
  return "";
}

}  // namespace tavir
