// Operations on the game client folder: local paths, digests, realm list,
// cache removal and the game's start.
#include "gamefolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "file.h"
#include "testserver.h"
#include "testutil.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tavir::test {
namespace {

using namespace std::chrono_literals;

// Each dest is checked under two bases: the temporary folder itself and a "client" subfolder that
// the test never creates. A result is the base joined with the cleaned dest, so "." parts, empty
// parts and ".." parts are resolved before joining.
TEST(LocalPath, MapsDestUnderBase) {
  struct Case {
    std::string_view dest;
    // Written with forward slashes and in UTF-8 on every platform; it is joined onto the base
    // through pathFromUtf8, so one table serves both builds.
    const char* expected;  // relative to base
  };
  const Case cases[] = {
      {"Data/patch-A.MPQ", "Data/patch-A.MPQ"},
      {"Wow.exe", "Wow.exe"},
      // Every part of a deeper path stays, in order.
      {"Data/enUS/Interface/x.toc", "Data/enUS/Interface/x.toc"},
      {"Data//x/./y", "Data/x/y"},
      {"./Data/x", "Data/x"},
      {"a/../b", "b"},
      {"a/b/../../c", "c"},
      {"Data/", "Data"},
      {"Data/x/.", "Data/x"},
      // An absolute dest lands under base, never at the root.
      {"/etc/passwd", "etc/passwd"},
      {"//Data/x", "Data/x"},
      {"Data/x..y", "Data/x..y"},
      {".hidden/x", ".hidden/x"},
#ifndef _WIN32
      {"Data\\x.mpq", "Data\\x.mpq"},  // one name on POSIX
#endif
      {"Dätä/ü.mpq", "Dätä/ü.mpq"},
  };
  TempDir dir;
  for (const fs::path& base : {dir.path(), dir.path() / "client"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(base.string() + " + " + std::string(c.dest));
      fs::path out;
      std::string err;
      ASSERT_TRUE(localPath(base, c.dest, &out, &err)) << err;
      // generic_string turns both sides to forward slashes, so Windows output with backslashes
      // compares equal to the slash-written expectation; for example, base + "a/b/../../c" must
      // come out as base/c.
      EXPECT_EQ(out.generic_string(), (base / pathFromUtf8(c.expected)).generic_string());
    }
  }
}

TEST(LocalPath, RefusesPathsNotStrictlyBelowBase) {
  // The first group resolves to the base itself ("", ".", "a/..") and counts as a refusal like a
  // climb does. "Data/../../client2/x" reaches a sibling whose name starts with the base's name,
  // so a plain text prefix test would let it through. The NUL case needs the explicit length 8,
  // since the literal alone would end at the NUL.
  const std::string_view cases[] = {
      "", ".", "./", "/", "//", "a/..", "a/../.", "..", "../x", "../../x", "a/../../b",
      "Data/../../client2/x", "/../x", std::string_view("Data/a\0b", 8),
  };
  TempDir dir;
  const fs::path base = dir.path() / "client";
  for (std::string_view dest : cases) {
    SCOPED_TRACE(std::string(dest));
    // Preset so that the check below can see that a refusal leaves the caller's path as it was.
    fs::path out = "unchanged";
    std::string err;
    EXPECT_FALSE(localPath(base, dest, &out, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(out, "unchanged");
  }
}

// The names Windows would not keep as a plain file in the folder are refused
// on every platform, so both builds refuse the same entries; the rule applies
// to what is left once "." and ".." parts are resolved.
TEST(LocalPath, RefusesNamesWindowsCannotStore) {
  struct Case {
    std::string_view dest;
    bool accepted;
  };
  // COM10, CONSOLE, nul-patch and LPT pass because the name is not exactly a device name before
  // the first dot. In "aux .txt", spaces between the device name and the extension still make it a
  // device. "Data/x./../y" resolves to "Data/y", so "x." is never looked at.
  const Case cases[] = {
      // Devices, with or without an extension, in any letter case.
      {"Data/NUL", false},
      {"Data/nul", false},
      {"Data/com1.txt", false},
      {"Data/LPT9", false},
      {"CON.tar.gz", false},
      {"Data/aux .txt", false},
      {"Data/COM\xC2\xB9", false},
      {"prn/x.mpq", false},
      {"Data/COM10", true},
      {"Data/CONSOLE.txt", true},
      {"Data/nul-patch.MPQ", true},
      {"Data/LPT", true},
      // Characters Windows does not allow; a colon opens a stream.
      {"Data/a.mpq:evil", false},
      {"C:/Windows/x.dll", false},
      {"Data/a<b", false},
      {"Data/a>b", false},
      {"Data/a|b", false},
      {"Data/a?b", false},
      {"Data/a*b", false},
      {"Data/a\"b", false},
      {"Data/a\x01" "b", false},
      {"Data/a\tb", false},
      // A trailing dot or space would name another file.
      {"Data/x.", false},
      {"Data/x ", false},
      {"Data/x./y", false},
      {"...", false},
      {"Data/x./../y", true},
      {"Data/ x", true},
      {"Data/x.y", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest));
    fs::path out;
    std::string err;
    // The error text must be empty exactly when the dest is accepted, so an accepted dest leaves
    // no message and every refusal explains itself.
    EXPECT_EQ(localPath(dir.path(), c.dest, &out, &err), c.accepted) << err;
    EXPECT_EQ(err.empty(), c.accepted) << err;
  }
}

#ifdef _WIN32
// Windows roots stay exactly as written, whatever their form; a result is
// right when it starts with the base's text and lies below it.
TEST(LocalPath, KeepsEveryWindowsRootAsWritten) {
  // Three 120-character parts plus slashes and ".mpq" make 366 characters before the base is
  // added. That is past the 260-character MAX_PATH, yet the case expects it accepted under every
  // base form.
  const std::string longName(120, 'n');
  const std::wstring wideLong = pathFromUtf8(longName).native();
  struct Case {
    std::string dest;
    std::wstring below;  // L"" when refused
    // Under most bases these dests climb out and are refused. Under "D:\\" the ".." stops at the
    // drive root, so all of them land on "\\x" instead.
    bool climbs = false;  // below a bare drive, ".." stops at the root
  };
  const Case cases[] = {
      {"Data/a.mpq", L"\\Data\\a.mpq"},
      {"Data\\enUS\\b.mpq", L"\\Data\\enUS\\b.mpq"},
      {"Data//x/./y", L"\\Data\\x\\y"},
      {"a/../b", L"\\b"},
      {"../x", L"", true},
      {"Data/../../x", L"", true},
      {"..\\..\\x", L"", true},
      {"Data/NUL", L""},
      {"Data/a.mpq:evil", L""},
      {"Data/x.", L""},
      {"Data/x ", L""},
      {longName + "/" + longName + "/" + longName + ".mpq",
       L"\\" + wideLong + L"\\" + wideLong + L"\\" + wideLong + L".mpq"},
  };
  for (std::wstring base : {L"C:\\game", L"D:\\", L"\\\\server\\share\\game", L"\\\\?\\C:\\game",
                            L"\\\\?\\UNC\\server\\share\\game"}) {
    const bool driveRoot = base == L"D:\\";
    for (const Case& c : cases) {
      SCOPED_TRACE(pathToUtf8(base) + " + " + c.dest);
      // Resolves which expectation applies: for example, "../x" under "D:\\" expects "\\x", and
      // under "C:\\game" it expects a refusal.
      std::wstring below = c.climbs && driveRoot ? L"\\x" : c.below;
      fs::path out;
      std::string err;
      bool ok = localPath(base, c.dest, &out, &err);
      ASSERT_EQ(ok, !below.empty()) << err << pathToUtf8(out);
      if (!ok) continue;
      // A drive root already ends in a backslash, so the leading one of below is dropped there;
      // for example, "D:\\" + "\\Data\\a.mpq" gives "D:\\Data\\a.mpq".
      EXPECT_EQ(out.native(), driveRoot ? base + below.substr(1) : base + below);
    }
  }
  // Compared without regard to letter case, and kept in the base's.
  fs::path out;
  std::string err;
  // "../wow" leaves "WoW" and comes back through a name that differs only in case, which is
  // accepted. The result keeps the base's "WoW" spelling.
  ASSERT_TRUE(localPath(L"C:\\Games\\WoW", "../wow/Data/x", &out, &err)) << err;
  EXPECT_EQ(out.native(), L"C:\\Games\\WoW\\Data\\x");
}
#endif

TEST(LocalPath, AcceptsBaseInAnyForm) {
  struct Case {
    fs::path base;
    std::string_view dest;
    fs::path expected;
  };
  // The base is cleaned as well: "/games/wow/../wow2" becomes /games/wow2. A base of "." or ""
  // yields a plain relative result with no leading "./".
  const Case cases[] = {
      {"/games/wow/", "Data/x", "/games/wow/Data/x"},
      {"/games//wow/.", "Data/x", "/games/wow/Data/x"},
      {"/games/wow/../wow2", "Data/x", "/games/wow2/Data/x"},
      {"wow", "Data/x", "wow/Data/x"},
      {"wow/", "Data/x", "wow/Data/x"},
      {"../wow", "Data/x", "../wow/Data/x"},
      {".", "Data/x", "Data/x"},
      {"./", "Data/x", "Data/x"},
      {".", "a/../b", "b"},
      {"", "Data/x", "Data/x"},  // no folder at all means the current one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.string() + " + " + std::string(c.dest));
    fs::path out;
    std::string err;
    ASSERT_TRUE(localPath(c.base, c.dest, &out, &err)) << err;
    EXPECT_EQ(out.generic_string(), c.expected.generic_string());
  }
}

TEST(LocalPath, RefusesEscapesWhateverTheBaseForm) {
  struct Case {
    fs::path base;
    std::string_view dest;
  };
  // Empty or "." dests under each base form name the base itself and are refused. "../wow2/x"
  // reaches a sibling of the base. Under "", an absolute "/.." is taken below the base and then
  // climbs out of it.
  const Case cases[] = {
      {".", ""},         {".", "."},        {".", ".."},         {".", "../x"},
      {".", "a/../../x"}, {"wow", ""},      {"wow", "../x"},     {"wow", "../wow2/x"},
      {"../wow", "../x"}, {"/games/wow/", "../wow2/x"}, {"/games/wow/", ""},
      {"", ""},          {"", "../x"},      {"", "/.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.string() + " + " + std::string(c.dest));
    fs::path out;
    std::string err;
    EXPECT_FALSE(localPath(c.base, c.dest, &out, &err)) << out;
  }
}

TEST(Matches, ComparesLowerCaseDigestOfWholeFile) {
  TempDir dir;
  const std::string content = "patch content\n";
  const std::string digest = sha1Of(content);
  writeFile(dir / "Data/a.mpq", content);
  writeFile(dir / "Data/empty.mpq", "");
  fs::create_directories(dir / "Data/folder");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Makes sure the digest has letters to change; otherwise the upper-case case would equal the
  // right digest and prove nothing.
  ASSERT_NE(upper, digest);

  struct Case {
    const char* what;
    const char* file;
    std::string sha1;
    bool expected;
  };
  // The comparison is on the exact text: upper case, a trailing newline, a 39-character prefix and
  // an empty digest all fail. A folder never matches, even against the digest the test expects for
  // an empty file.
  const Case cases[] = {
      {"right digest", "Data/a.mpq", digest, true},
      {"upper case digest", "Data/a.mpq", upper, false},
      {"other digest", "Data/a.mpq", sha1Of("other"), false},
      {"digest with a newline", "Data/a.mpq", digest + "\n", false},
      {"prefix of the digest", "Data/a.mpq", digest.substr(0, 39), false},
      {"empty digest", "Data/a.mpq", "", false},
      {"missing file", "Data/missing.mpq", digest, false},
      {"empty file", "Data/empty.mpq", "da39a3ee5e6b4b0d3255bfef95601890afd80709", true},
      {"folder", "Data/folder", "da39a3ee5e6b4b0d3255bfef95601890afd80709", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(matches(dir / c.file, c.sha1), c.expected);
  }
}

TEST(Matches, DigestsFilesSpanningManyReadBlocks) {
  TempDir dir;
  // 5 MiB + 12345 bytes spans six 1 MiB blocks, and the last one is only partly filled.
  std::string content(5 * 1024 * 1024 + 12345, '\0');
  // The bytes vary with position, so a block hashed twice or out of order would give a different
  // digest.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
  writeFile(dir / "big.mpq", content);
  EXPECT_TRUE(matches(dir / "big.mpq", sha1Of(content)));
  // A change in the last block is noticed.
  content.back() ^= 1;
  // Flipping one bit of the final byte lands in the partial tail block, so a read that skipped or
  // cut short that block would still match and fail here.
  EXPECT_FALSE(matches(dir / "big.mpq", sha1Of(content)));
}

TEST(Matches, EveryBlockBoundary) {
  // Files are read in 1 MiB blocks, the large ones ahead on a second thread
  // into a ring of blocks: sizes at and around the block and ring edges.
  constexpr size_t kMiB = 1 << 20;
  TempDir dir;
  std::string bytes(5 * kMiB + 1, '\0');
  // A multiplicative pattern, so the bytes differ from block to block and no shifted or repeated
  // block hashes the same.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (size_t size : {kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 3 * kMiB - 1, 3 * kMiB, 3 * kMiB + 1,
                      4 * kMiB, 5 * kMiB + 1}) {
    SCOPED_TRACE(size);
    std::string content = bytes.substr(0, size);
    writeFile(dir / "f", content);
    EXPECT_TRUE(matches(dir / "f", sha1Of(content)));
    // The digest of the same bytes minus the last one must not match, so a read that drops the
    // final byte is caught at each size.
    EXPECT_FALSE(matches(dir / "f", sha1Of(content.substr(0, size - 1))));
  }
}

TEST(FileDigest, TellsEachBlockAndTheSize) {
  constexpr size_t kMiB = 1 << 20;
  TempDir dir;
  std::string bytes(5 * kMiB + 1, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (bool readAhead : {false, true}) {
    // Size 0 makes no call to the observer at all, so blocks stays empty and the total told is 0.
    for (size_t size : {size_t{0}, kMiB - 1, kMiB, 3 * kMiB + 1, 5 * kMiB + 1}) {
      SCOPED_TRACE(std::to_string(size) + (readAhead ? " read ahead" : " serially"));
      const std::string content = bytes.substr(0, size);
      writeFile(dir / "f", content);
      std::vector<size_t> blocks;
      // The observer gets the byte count of each block read; returning true lets the digest go on.
      auto tell = [&](size_t n) {
        blocks.push_back(n);
        return true;
      };
      FileDigest digest;
      std::string err;
      ASSERT_TRUE(fileDigest(dir / "f", readAhead, tell, &digest, &err)) << err;
      EXPECT_EQ(digest.hex, sha1Of(content));
      EXPECT_EQ(digest.size, size);
      // The counts told must add up to the file size, with each one between 1 and 1 MiB. A block
      // reported twice or skipped would break the sum.
      size_t told = 0;
      for (size_t n : blocks) {
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, kMiB);
        told += n;
      }
      EXPECT_EQ(told, size);
    }
  }
}

TEST(FileDigest, StopsWhenTheObserverSaysSo) {
  // Far longer than the ring of blocks read ahead: the reader must stop too.
  constexpr size_t kMiB = 1 << 20;
  TempDir dir;
  writeFile(dir / "f", std::string(12 * kMiB, 'x'));
  for (bool readAhead : {false, true}) {
    for (size_t stopAt : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(stopAt) + (readAhead ? " read ahead" : " serially"));
      size_t calls = 0;
      FileDigest digest;
      std::string err;
      // Returns false on call number stopAt. With stopAt 2, call one gives 1 < 2, which is true,
      // and call two gives 2 < 2, which is false, so exactly 2 calls are expected.
      auto tell = [&](size_t) { return ++calls < stopAt; };
      EXPECT_FALSE(fileDigest(dir / "f", readAhead, tell, &digest, &err));
      EXPECT_EQ(err, "interrupted");
      EXPECT_EQ(calls, stopAt);
      // An interrupted digest leaves no partial hex behind.
      EXPECT_EQ(digest.hex, "");
    }
  }
}

TEST(FileDigest, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  for (const char* name : {"missing", "folder"}) {
    SCOPED_TRACE(name);
    FileDigest digest;
    std::string err;
    // No observer is passed. The error must contain the path in UTF-8, for a missing file and for
    // a folder alike.
    EXPECT_FALSE(fileDigest(dir / name, true, nullptr, &digest, &err));
    EXPECT_NE(err.find(pathToUtf8(dir / name)), std::string::npos) << err;
  }
}

// Both a file and a folder named Wow.exe count. A lower-case name on POSIX, a Wow.exe one folder
// down, or a base that does not exist do not.
TEST(GamePresent, AnyEntryNamedWowExe) {
  TempDir file, folder, missing;
  writeFile(file / "Wow.exe", "MZ");
  fs::create_directory(folder / "Wow.exe");
#ifndef _WIN32  // other letter case is the same name on Windows
  writeFile(missing / "wow.exe", "MZ");
#endif
  writeFile(missing / "Data/Wow.exe", "MZ");
  EXPECT_TRUE(gamePresent(file.path()));
  EXPECT_TRUE(gamePresent(folder.path()));
  EXPECT_FALSE(gamePresent(missing.path()));
  EXPECT_FALSE(gamePresent(missing / "no-such-folder"));
}

TEST(SetRealmlist, WritesOnlyExistingLocales) {
  struct Case {
    const char* what;
    bool enUS, enGB;
  };
  const Case cases[] = {
      {"both", true, true}, {"only enGB", false, true}, {"only enUS", true, false},
      {"neither", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.enUS) fs::create_directories(dir / "Data/enUS");
    if (c.enGB) fs::create_directories(dir / "Data/enGB");
    setRealmlist(dir.path(), "logon.example.net");
    // Each locale file exists exactly when its folder was made beforehand; setRealmlist never
    // creates a locale folder.
    for (const auto& [locale, present] : {std::pair{"enUS", c.enUS}, std::pair{"enGB", c.enGB}}) {
      SCOPED_TRACE(locale);
      const fs::path file = dir / ("Data/" + std::string(locale) + "/realmlist.wtf");
      EXPECT_EQ(fs::exists(file), present);
      if (present) {
        EXPECT_EQ(readFile(file), "set realmlist logon.example.net\n");
      }
      EXPECT_EQ(fs::exists(file.parent_path()), present);
    }
    // With neither locale, not even Data is created.
    if (!c.enUS && !c.enGB) {
      EXPECT_FALSE(fs::exists(dir / "Data"));
    }
  }
}

TEST(SetRealmlist, OneLineReplacesOldContent) {
  TempDir dir;
  // The old content has CRLF line ends and a long tail. Writing the new single LF line without
  // truncating would leave the tail behind and change what readFile returns.
  writeFile(dir / "Data/enUS/realmlist.wtf",
            "set realmlist old.example.org\r\nset patchlist old\r\n"
            "a long tail that is longer than the new line, so truncation shows\r\n");
  fs::create_directories(dir / "Data/enGB");
#ifndef _WIN32
  const mode_t mask = ::umask(0);  // so that the mode asked for shows as it is
#endif
  setRealmlist(dir.path(), "10.0.0.5");
#ifndef _WIN32
  ::umask(mask);
  // A newly made realmlist file must get mode 0644: read and write for the owner, read for
  // everyone else.
  EXPECT_EQ(fs::status(dir / "Data/enGB/realmlist.wtf").permissions(), fs::perms(0644));
#endif
  EXPECT_EQ(readFile(dir / "Data/enUS/realmlist.wtf"), "set realmlist 10.0.0.5\n");
  EXPECT_EQ(readFile(dir / "Data/enGB/realmlist.wtf"), "set realmlist 10.0.0.5\n");
}

TEST(ClearWDBCache, RemovesTheCacheAndNothingElse) {
  TempDir dir, outside;
  writeFile(dir / "Cache/WDB/enUS/creaturecache.wdb", "c");
  writeFile(dir / "Cache/WDB/enUS/deep/er/itemcache.wdb", "i");
  writeFile(dir / "Cache/WDB/readonly.wdb", "r");
  // A read-only file inside the cache must still go.
  fs::permissions(dir / "Cache/WDB/readonly.wdb", fs::perms::owner_read);
  fs::create_directories(dir / "Cache/WDB/empty");
  writeFile(dir / "Cache/other/keep.txt", "keep");
  // WDB-backup starts with the same letters as WDB, so a match on the name's prefix would wrongly
  // delete it.
  writeFile(dir / "Cache/WDB-backup/keep.txt", "keep");
  writeFile(dir / "Cache/keep.txt", "keep");
  writeFile(dir / "WDB/keep.txt", "keep");
  writeFile(outside / "target/precious.txt", "precious");
  writeFile(outside / "file.txt", "precious");
#ifndef _WIN32  // links need privileges on Windows
  // Links to a folder, to a file and to nowhere sit inside the cache. They must be removed as
  // links, never followed, so the outside files survive.
  fs::create_directory_symlink(outside / "target", dir / "Cache/WDB/enUS/link-to-folder");
  fs::create_symlink(outside / "file.txt", dir / "Cache/WDB/link-to-file");
  fs::create_symlink(outside / "gone", dir / "Cache/WDB/dangling");
#endif

  clearWDBCache(dir.path());

  // symlink_status also sees a leftover dangling link, which fs::exists through the link would
  // miss.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Cache/WDB")));
  EXPECT_EQ(readFile(dir / "Cache/other/keep.txt"), "keep");
  EXPECT_EQ(readFile(dir / "Cache/WDB-backup/keep.txt"), "keep");
  EXPECT_EQ(readFile(dir / "Cache/keep.txt"), "keep");
  EXPECT_EQ(readFile(dir / "WDB/keep.txt"), "keep");
  EXPECT_EQ(readFile(outside / "target/precious.txt"), "precious");
  EXPECT_EQ(readFile(outside / "file.txt"), "precious");
}

#ifndef _WIN32
TEST(ClearWDBCache, LinkedCacheFolderIsUnlinkedNotEmptied) {
  TempDir dir, outside;
  writeFile(outside / "precious.txt", "precious");
  fs::create_directories(dir / "Cache");
  // Cache/WDB itself is a link to a folder outside: it must be unlinked, and the folder's content
  // left alone.
  fs::create_directory_symlink(outside.path(), dir / "Cache/WDB");
  clearWDBCache(dir.path());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Cache/WDB")));
  EXPECT_EQ(readFile(outside / "precious.txt"), "precious");
}
#endif

// A link inside the cache (a junction on Windows; a host link shows as a
// reparse point under Wine) is never entered, and read-only folders go.
TEST(ClearWDBCache, NeverEntersALinkedFolder) {
  TempDir dir, outside;
  writeFile(outside / "target/precious.txt", "precious");
  writeFile(dir / "Cache/WDB/enUS/creaturecache.wdb", "c");
  writeFile(dir / "Cache/WDB/locked/inner/itemcache.wdb", "i");
  // Stops the test if the link cannot be made, since the rest would then not test a link at all.
  ASSERT_TRUE(makeHostFolderLink(outside / "target", dir / "Cache/WDB/enUS/moved"));
#ifdef _WIN32
  for (const char* folder : {"Cache/WDB/locked", "Cache/WDB/locked/inner"}) {
    SetFileAttributesW((dir / folder).c_str(), FILE_ATTRIBUTE_READONLY);
  }
#else
  // Both folders keep read and search rights but lose write, so their entries cannot be removed as
  // they stand. The test still expects Cache/WDB/locked to be gone afterwards.
  fs::permissions(dir / "Cache/WDB/locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(dir / "Cache/WDB/locked", fs::perms::owner_read | fs::perms::owner_exec);
#endif

  clearWDBCache(dir.path());

  EXPECT_EQ(readFile(outside / "target/precious.txt"), "precious");
  EXPECT_FALSE(fs::exists(dir / "Cache/WDB/enUS/creaturecache.wdb"));
  EXPECT_FALSE(fs::exists(dir / "Cache/WDB/locked"));
#ifndef _WIN32  // Wine refuses to remove a host link with RemoveDirectoryW
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Cache/WDB")));
#endif
}

// Three calls in a row: no Cache, then an empty Cache, then Cache/WDB as a plain file. The file is
// removed and Cache itself stays.
TEST(ClearWDBCache, MissingCacheIsNoFailure) {
  TempDir dir;
  clearWDBCache(dir.path());
  fs::create_directories(dir / "Cache");
  clearWDBCache(dir.path());
  EXPECT_TRUE(fs::is_directory(dir / "Cache"));
  writeFile(dir / "Cache/WDB", "a file, not a folder");
  clearWDBCache(dir.path());
  EXPECT_FALSE(fs::exists(dir / "Cache/WDB"));
  EXPECT_TRUE(fs::is_directory(dir / "Cache"));
}

#ifndef _WIN32
// Polls for a file that a started process writes.
std::string waitForFile(const fs::path& path) {
  // Polls every 20 ms for up to 10 s until the "end" line, which the stub writes last, appears.
  // After the timeout, whatever is there is returned, so the failure message shows it.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    std::string text = readFile(path);
    if (text.find("end\n") != std::string::npos) return text;
  }
  return readFile(path);
}

TEST(StartGame, StartsInBaseWithoutWaiting) {
  TempDir dir;
  const fs::path base = dir / "wow client";
  // The stub takes a while before it reports, which the start must not wait for.
  writeFile(base / "Wow.exe",
            "#!/bin/sh\n"
            "sleep 1\n"
            "fds=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done)\n"
            "{ pwd -P; echo \"$fds\"; echo \"args=$#\"; echo end; } > started.tmp\n"
            "mv started.tmp started.txt\n");
  fs::permissions(base / "Wow.exe", fs::perms(0755));

  const auto before = std::chrono::steady_clock::now();
  std::string err;
  ASSERT_TRUE(startGame(base, &err)) << err;
  // The stub sleeps 1 s before reporting, so a start that waited for it could not come back within
  // 700 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 700ms);

  const std::string report = waitForFile(base / "started.txt");
  // The stub writes started.tmp and renames it, so started.txt appears whole. It must show the
  // canonical base (pwd -P resolves links; the space in "wow client" must survive), /dev/null on
  // fds 0, 1 and 2, and no arguments.
  EXPECT_EQ(report, fs::canonical(base).string() + "\n/dev/null\n/dev/null\n/dev/null\nargs=0\nend\n");
}
#endif

TEST(StartGame, FailsWhenWowExeCannotRun) {
  struct Case {
    const char* what;
    // Sets up each failing case inside the fresh base before startGame runs.
    void (*prepare)(const fs::path& base);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a folder", [](const fs::path& base) { fs::create_directory(base / "Wow.exe"); }},
#ifndef _WIN32
      {"not executable",
       [](const fs::path& base) {
         writeFile(base / "Wow.exe", "#!/bin/sh\n");
         // A valid script, but mode 0644 leaves it without an execute bit, so it cannot be
         // started.
         fs::permissions(base / "Wow.exe", fs::perms(0644));
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir.path());
    std::string err;
    EXPECT_FALSE(startGame(dir.path(), &err));
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
}  // namespace tavir::test
