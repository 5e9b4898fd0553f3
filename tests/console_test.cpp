// The console launcher's whole output, to the byte, on every path; run in
// process against a server on 127.0.0.1 and a client folder with a stand-in
// game.
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "consolelauncher.h"
#include "file.h"
#include "signature.h"
#include "testkeys.h"
#include "testserver.h"
#include "testutil.h"

namespace tavir::test {
namespace {

const std::string kBanner =
    "=============================================\n"
    "        T A V I R   W o W   Launcher\n"
    "=============================================\n"
    "\n";
// Each run that reaches the game start ends its output with this text. TearDown checks for it
// before it waits for the game.
const std::string kLaunched = "\nLaunching Tavir WoW...\nCleared stale game cache.\n";

// Records all output in `out` and hands out `input` one character at a time. `readPos` shows how
// much of the input the launcher read; FailedStartWaitsForEnter expects exactly 1.
struct ScriptedTerminal : Terminal {
  std::string out;
  std::string input;
  size_t readPos = 0;
  void print(std::string_view text) override { out += text; }
  bool readChar(char* c) override {
    if (readPos >= input.size()) return false;
    *c = input[readPos++];
    return true;
  }
};

class ConsoleLauncher : public ::testing::Test {
 protected:
  // Copies the test game program to where the launcher looks for the game and creates Data/enUS,
  // where the realm file goes. The stale file under Cache/WDB lets each test check whether the
  // launch cleared the cache.
  void SetUp() override {
    // The stand-in game notes that it ran, and where.
    fs::copy_file(TAVIR_TEST_STUB_GAME, client / "Wow.exe");
    fs::create_directories(client / "Data/enUS");
    writeFile(client / "Cache/WDB/enUS/creaturecache.wdb", "stale");
  }

  // The fixture's members, the client folder among them, are destroyed only after TearDown
  // returns. Waiting here therefore comes before the folder is removed.
  void TearDown() override {
    // A started game may still be writing its note into the folder.
    if (terminal.out.size() >= kLaunched.size() &&
        terminal.out.compare(terminal.out.size() - kLaunched.size(), kLaunched.size(), kLaunched) == 0) {
      gameStarted();
    }
  }

  std::string run(const std::string& manifestPath = "/manifest.json") {
    // No start pause, no manifest keys, so no signature is asked for, and the default download
    // limit. `out` is not cleared here, so calling this twice in one test appends to the earlier
    // output.
    ConsoleOptions options{server.url(manifestPath), client.path(), std::chrono::milliseconds(0)};
    runConsoleLauncher(options, terminal);
    return terminal.out;
  }

  bool gameStarted() {
    // Polls every 10 ms, at most 200 times, so about two seconds. The note is left in place, so a
    // later call also sees a note from an earlier start.
    for (int i = 0; i < 200 && !fs::exists(client / "started.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(client / "started.txt");
  }

  // Removes the started game's note, once the game has let go of it.
  void removeGameNote() {
    std::error_code ec;
    // Removal fails while the game still holds the note open, so it is retried every 10 ms for
    // about two seconds. `ec` keeps the last attempt's error for the failure message.
    for (int i = 0; i < 200; ++i) {
      fs::remove(client / "started.txt", ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the game's note stays: " << ec.message();
  }

  // An entry for `data` published at /gen/SIZE/SEED.
  std::string entry(const std::string& name, const std::string& dest, size_t size,
                    uint64_t seed, const std::string& query = "") {
    // The hash is that of testData(size, seed) alone. Any query asks the server for special
    // behaviour, such as a status code, and does not change the expected bytes.
    std::string path = "/gen/" + std::to_string(size) + "/" + std::to_string(seed);
    return R"({"name":")" + name + R"(","dest":")" + dest + R"(","url":")" +
           server.url(path + query) + R"(","sha1":")" + sha1Of(testData(size, seed)) +
           R"(","size":)" + std::to_string(size) + "}";
  }

  TestServer server;
  TempDir client;
  ScriptedTerminal terminal;
};

// current.mpq already matches its hash, so it gets [ok] and is not fetched. stale.mpq has
// 2,500,000 bytes: 2500000 / 1048576 is about 2.38, shown as "2.4 MB", and its download prints ten
// dots. new.mpq has 1536 bytes, exactly 1.5 KB, which rounds to the even "2 KB". Its folder
// Data/sub does not exist yet.
TEST_F(ConsoleLauncher, UpdatesReportsEachFileAndStartsTheGame) {
  writeFile(client / "Data/current.mpq", testData(3000, 1));
  writeFile(client / "Data/stale.mpq", "old");
  server.serve("/manifest.json",
               R"({"realm":"logon.example.net","files":[)" +
                   entry("current.mpq", "Data/current.mpq", 3000, 1) + "," +
                   entry("stale.mpq", "Data/stale.mpq", 2'500'000, 2, "?piece=65536") + "," +
                   entry("new.mpq", "Data/sub/new.mpq", 1536, 3) + "]}");
  EXPECT_EQ(run(), kBanner +
                       "Checking for updates... found 3 file(s).\n\n"
                       "  [ok]  current.mpq\n"
                       "  [dl]  stale.mpq (2.4 MB) .......... done\n"
                       "  [dl]  new.mpq (2 KB) . done\n"
                       "\n"
                       "Updated 2 file(s).\n"
                       "Realm set to logon.example.net\n" +
                       kLaunched);
  EXPECT_EQ(readFile(client / "Data/stale.mpq"), testData(2'500'000, 2));
  EXPECT_EQ(readFile(client / "Data/sub/new.mpq"), testData(1536, 3));
  EXPECT_EQ(readFile(client / "Data/enUS/realmlist.wtf"), "set realmlist logon.example.net\n");
  // The launch removes the whole Cache/WDB folder, not just the stale file in it.
  EXPECT_FALSE(fs::exists(client / "Cache/WDB"));
  ASSERT_TRUE(gameStarted());
  // The game writes the folder it started in, which shows it was started in the client folder.
  EXPECT_EQ(readFile(client / "started.txt"), pathToUtf8(client.path()) + "\n");
}

TEST_F(ConsoleLauncher, EverythingCurrentOrEmpty) {
  writeFile(client / "a", testData(10, 1));
  server.serve("/one.json", R"({"files":[)" + entry("a", "a", 10, 1) + "]}");
  server.serve("/empty.json", "{}");
  server.serve("/null.json", "null");
  // A realm with a line break counts as none: no message, no file.
  server.serve("/badrealm.json", R"({"realm":"x\nset evil 1","files":[]})");
  // Each manifest has nothing to fetch: one file that is already current, an empty object, a JSON
  // null, or an empty list with a realm that is refused.
  struct Row {
    const char* path;
    std::string middle;
  } rows[] = {
      {"/one.json", "found 1 file(s).\n\n  [ok]  a\n"},
      {"/empty.json", "found 0 file(s).\n\n"},
      {"/null.json", "found 0 file(s).\n\n"},
      {"/badrealm.json", "found 0 file(s).\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // `run` appends to `out`, so each row starts from empty output.
    terminal.out.clear();
    EXPECT_EQ(run(row.path), kBanner + "Checking for updates... " + row.middle +
                                 "\nEverything up to date.\n" + kLaunched);
  }
  // This is checked after all four runs: none of them names a realm that is accepted, so no realm
  // file appears.
  EXPECT_FALSE(fs::exists(client / "Data/enUS/realmlist.wtf"));
}

// The first entry gets a 404, so the old file under its dest stays. The second entry's dest climbs
// out of the client folder and is refused before any request. The third entry installs normally.
TEST_F(ConsoleLauncher, FailedAndRefusedDownloadsGoOnToTheNextEntry) {
  writeFile(client / "Data/keep.mpq", "old");
  server.serve("/manifest.json",
               R"({"realm":"r","files":[)" +
                   entry("missing.mpq", "Data/keep.mpq", 5000, 4, "?status=404") + "," +
                   R"({"name":"evil","dest":"../../outside","url":")" + server.url("/gen/1/1") +
                   R"(","sha1":"x","size":1},)" +
                   entry("ok.mpq", "ok.mpq", 100, 5) + "]}");
  EXPECT_EQ(run(), kBanner +
                       "Checking for updates... found 3 file(s).\n\n"
                       "  [dl]  missing.mpq (5 KB)   FAILED: HTTP 404\n"
                       "  [dl]  evil (1 B)   FAILED: refusing \"../../outside\": it does not lie "
                       "inside the game folder\n"
                       "  [dl]  ok.mpq (100 B) . done\n"
                       "\nUpdated 1 file(s).\nRealm set to r\n" +
                       kLaunched);
  EXPECT_EQ(readFile(client / "Data/keep.mpq"), "old");
  // The three requests are the manifest, the 404 entry and ok.mpq.
  EXPECT_EQ(server.requests().size(), 3u) << "the refused entry must not be fetched";
  EXPECT_FALSE(fs::exists(client.path().parent_path() / "outside"));
}

TEST_F(ConsoleLauncher, NothingInstalledIsNotReportedAsUpToDate) {
  // With every download failed, the run reports that nothing could be updated, not that everything
  // is current. Because the manifest has no realm, no realm line is printed.
  server.serve("/manifest.json", R"({"files":[)" + entry("a", "a", 100, 6, "?status=500") + "]}");
  EXPECT_EQ(run(), kBanner +
                       "Checking for updates... found 1 file(s).\n\n"
                       "  [dl]  a (100 B)   FAILED: HTTP 500\n"
                       "\nNo file could be updated.\n" +
                       kLaunched);
}

TEST_F(ConsoleLauncher, ManifestFailuresLaunchWithoutUpdating) {
  // A size given as a string makes the manifest fail to decode, so the second row's error comes
  // from the decoder.
  server.serve("/manifest.json", R"({"realm":"r","files":[{"size":"12"}]})");
  struct Row {
    std::string url;
    std::string error;  // "" where the text is the HTTP client's
  } rows[] = {
      {server.url("/manifest.json?status=404"), "HTTP 404"},
      {server.url("/manifest.json"), ""},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/manifest.json", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    ScriptedTerminal t;
    runConsoleLauncher({row.url, client.path(), std::chrono::milliseconds(0)}, t);
    // Only the text around the error is compared byte for byte, because the decoder's and the HTTP
    // client's wording is not fixed here. The error must still fit on one line.
    std::string head = kBanner + "Checking for updates... could not reach update server.\n( ";
    std::string tail = " )\nLaunching without updating...\n" + kLaunched;
    ASSERT_GT(t.out.size(), head.size() + tail.size());
    EXPECT_EQ(t.out.substr(0, head.size()), head);
    EXPECT_EQ(t.out.substr(t.out.size() - tail.size()), tail);
    std::string error = t.out.substr(head.size(), t.out.size() - head.size() - tail.size());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    if (!row.error.empty()) {
      EXPECT_EQ(error, row.error);
    }
  }
  EXPECT_FALSE(fs::exists(client / "Data/enUS/realmlist.wtf"));
  // The note is not removed between rows, so this checks that a start happened, not that each row
  // started the game.
  EXPECT_TRUE(gameStarted());
}

// A build with manifest keys: a manifest that none of them signed takes the
// manifest-failure path, and nothing in it is downloaded or written.
TEST_F(ConsoleLauncher, UnverifiedManifestsLaunchWithoutUpdating) {
  const std::string manifest = R"({"realm":"logon.example.net","files":[)" +
                               entry("a", "Data/a.MPQ", 100, 1) + "]}";
  // Both keys sign the same manifest, but the launcher trusts only A's public key. B's signature
  // must therefore fail to verify, and a later run with A's signature must pass.
  P256PrivateKey a;
  P256PrivateKey b;
  std::string signedByA;
  std::string signedByB;
  std::string err;
  ASSERT_TRUE(readPrivateKey(keys::kP256A, &a, &err) && readPrivateKey(keys::kP256B, &b, &err));
  ASSERT_TRUE(signManifest(manifest, a, &signedByA, &err) &&
              signManifest(manifest, b, &signedByB, &err));
  server.serve("/manifest.json", manifest);
  ConsoleOptions options{server.url("/manifest.json"), client.path(), std::chrono::milliseconds(0)};
  options.manifestKeys = keys::kP256APub;

  struct Row {
    std::string signature;
    std::string options;
    std::string error;
  } rows[] = {
      {"", "status=404", "manifest signature: HTTP 404"},
      {signedByB, "", "manifest signature does not verify"},
      {"%%%", "", "manifest signature is not base64"},
  };
  // The rows cover a signature file that cannot be fetched, one made with the wrong key, and one
  // that does not decode.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    server.serve("/manifest.json.sig", row.signature, row.options);
    ScriptedTerminal t;
    runConsoleLauncher(options, t);
    EXPECT_EQ(t.out, kBanner + "Checking for updates... could not reach update server.\n( " +
                         row.error + " )\nLaunching without updating...\n" + kLaunched);
    EXPECT_TRUE(gameStarted());
    // Removing the note makes the next row's gameStarted wait for a fresh start.
    removeGameNote();
  }
  // No row fetched any file entry: a failed check stops the run before any download.
  for (const SeenRequest& r : server.requests()) {
    EXPECT_EQ(r.target.find("/gen/"), std::string::npos) << r.target;
  }
  EXPECT_FALSE(fs::exists(client / "Data/enUS/realmlist.wtf"));

  server.serve("/manifest.json.sig", signedByA);
  // This run uses the fixture's terminal, which is still empty, so its whole output can be
  // compared.
  runConsoleLauncher(options, terminal);
  EXPECT_EQ(terminal.out, kBanner +
                              "Checking for updates... found 1 file(s).\n\n"
                              "  [dl]  a (100 B) . done\n"
                              "\nUpdated 1 file(s).\n"
                              "Realm set to logon.example.net\n" +
                              kLaunched);
}

// Without the game file the launcher prints the error and waits for Enter. The wait reads only up
// to the first character that is not white space, here 'w'. No request is made, and the cache
// stays.
TEST_F(ConsoleLauncher, MissingGameStopsBeforeAnyRequest) {
  fs::remove(client / "Wow.exe");
  terminal.input = "whatever\nmore";
  EXPECT_EQ(run(), kBanner +
                       "ERROR: Wow.exe not found next to the launcher.\n"
                       "Put Tavir-Launcher.exe inside your WoW client folder (next to Wow.exe).\n"
                       "\nPress Enter to exit...");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::exists(client / "Cache/WDB"));
}

TEST_F(ConsoleLauncher, FailedStartWaitsForEnter) {
  // A folder in the game file's place gets past the check that the game exists, but the start
  // itself fails after the launch text.
  fs::remove(client / "Wow.exe");
  fs::create_directory(client / "Wow.exe");
  server.serve("/manifest.json", "{}");
  terminal.input = "\n";
  std::string out = run();
  std::string start = kLaunched + "Could not launch Wow.exe: ";
  size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos) << out;
  std::string rest = out.substr(at + start.size());
  size_t eol = rest.find('\n');
  ASSERT_NE(eol, std::string::npos);
  // The error text between the prefix and the line end must not be empty.
  EXPECT_GT(eol, 0u) << "the error's text";
  EXPECT_EQ(rest.substr(eol), "\n\nPress Enter to exit...");
  // The one Enter was read and nothing past it.
  EXPECT_EQ(terminal.readPos, 1u);
}

}  // namespace
}  // namespace tavir::test
