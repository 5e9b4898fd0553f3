// The version information that Windows shows in the shipped programs'
// properties, read back through the same API Explorer uses.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace tavir::test {
namespace {

// Two calls: with no buffer and length -1 the first returns the length including the terminating
// NUL, so the string is sized one less; the second writes n characters, the last into the
// terminator slot std::wstring keeps past its end. For "" n is 1, and on failure 0, both giving an
// empty string with no second call.
std::wstring wide(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  return out;
}

// The whole VERSIONINFO block of a program; empty when it has none.
std::vector<char> versionBlock(const char* program) {
  std::wstring path = wide(program);
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  std::vector<char> block(size);
  // Size 0 means no version resource or an unreadable file; the block is cleared then and when the
  // read fails, so callers need only test empty().
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// One string of the first translation the block declares; "(none)" when
// there is no such value.
std::wstring versionString(std::vector<char>& block, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD codePage;
  }* translations = nullptr;
  UINT len = 0;
  // The Translation value is an array of language and code-page pairs; only the first pair is
  // used, and len must cover at least one.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &len) ||
      len < sizeof(Translation)) {
    return L"(no translation)";
  }
  wchar_t key[64];
  // Four lower-case hex digits each, so language 0x1234 with code page 0x00ab names
  // "\StringFileInfo\123400ab\" followed by the value's name.
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
           translations[0].codePage, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &len)) return L"(none)";
  // For string values len counts characters including the terminating NUL, which is left out.
  return std::wstring(value, len > 0 ? len - 1 : 0);
}

struct Program {
  const char* path;
  const char* file;
  const char* description;
};
const Program kPrograms[] = {
    {TAVIR_TEST_CONSOLE_PROGRAM, "tavir-launcher.exe", "Tavir Launcher (console)"},
    {TAVIR_TEST_WINDOW_PROGRAM, "tavir-launcher-gui.exe", "Tavir Launcher"},
};

TEST(VersionInfo, StringsNameProductPublisherAndVersion) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.file);
    std::vector<char> block = versionBlock(p.path);
    // ASSERT inside the loop ends the whole test, so a program without a block also skips the
    // programs after it.
    ASSERT_FALSE(block.empty()) << "no version information in " << p.path;
    const struct {
      const char* name;
      const char* want;
    } fields[] = {
        {"ProductName", "Tavir Launcher"},
        {"FileDescription", p.description},
        {"CompanyName", TAVIR_TEST_PUBLISHER},
        {"FileVersion", TAVIR_TEST_VERSION},
        {"ProductVersion", TAVIR_TEST_VERSION},
        {"OriginalFilename", p.file},
    };
    for (const auto& f : fields) {
      // Both sides are wide strings, so the comparison is exact; a missing value shows up as
      // "(none)" in the failure.
      EXPECT_EQ(versionString(block, wide(f.name).c_str()), wide(f.want)) << f.name;
    }
  }
}

// The numeric version (what installers and update checks compare) is the
// project's, major.minor.patch.tweak.
TEST(VersionInfo, NumbersAreTheProjectVersion) {
  const DWORD high = MAKELONG(TAVIR_TEST_VERSION_MINOR, TAVIR_TEST_VERSION_MAJOR);
  const DWORD low = MAKELONG(TAVIR_TEST_VERSION_TWEAK, TAVIR_TEST_VERSION_PATCH);
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.file);
    std::vector<char> block = versionBlock(p.path);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The root path "\\" yields the fixed-size block; the empty test runs first so VerQueryValueW
    // is never handed an empty buffer.
    ASSERT_TRUE(!block.empty() &&
                VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // The block must be large enough before any of its fields are read.
    ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    // The programs must be marked as applications, not libraries or drivers.
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  }
}

}  // namespace
}  // namespace tavir::test
#endif
