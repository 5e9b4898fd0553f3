// Faults in an update pass, each judged by what it leaves on disk: the old
// file intact or the new one complete and verified, a .part file only where
// a complete, verified download could not be moved into place, and a run that
// goes on to the next entry and the launch. Also documents built to exhaust
// memory, and (on Windows) a new file that another program holds open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "consolelauncher.h"
#include "constants.h"
#include "manifest.h"
#include "testserver.h"
#include "testutil.h"
#include "updateclient.h"

#ifndef _WIN32
#endif

namespace tavir::test {
namespace {

using namespace std::chrono_literals;

const std::string kLaunched = "\nLaunching Tavir WoW...\nCleared stale game cache.\n";

fs::path partOf(const fs::path& dest) {
  fs::path part = dest;
  part += ".part";
  return part;
}

// Whether anything at all, a dangling link included, stands at `path`.
bool anythingAt(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The line of `text` that starts with `start`, without its line feed.
std::string lineStarting(const std::string& text, const std::string& start) {
  size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A manifest entry for testData(size, seed) published at `url`.
std::string entry(const std::string& name, const std::string& dest, const std::string& url,
                  size_t size, uint64_t seed, int64_t statedSize) {
  return R"({"name":")" + name + R"(","dest":")" + dest + R"(","url":")" + url + R"(","sha1":")" +
         sha1Of(testData(size, seed)) + R"(","size":)" + std::to_string(statedSize) + "}";
}

// Waits (a bounded while) for the stand-in game to note its start, and
// removes the note for the next run once the game has let go of it.
bool gameStarted(const fs::path& client) {
  fs::path note = client / "started.txt";
  for (int i = 0; i < 500; ++i) {
    std::string text = readFile(note);
    std::error_code ec;
    if (!text.empty() && text.back() == '\n' && fs::remove(note, ec)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

struct RecordingTerminal : Terminal {
  std::string out;
  void print(std::string_view text) override { out += text; }
  bool readChar(char*) override { return false; }
};

// The console launcher's whole pass in process, with a client folder holding
// the stand-in game.
class FaultyPass : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TAVIR_TEST_STUB_GAME, client / "Wow.exe");
    fs::create_directories(client / "Data/enUS");
  }

  std::string run(std::chrono::milliseconds downloadTimeout = kDownloadTimeout) {
    RecordingTerminal terminal;
    ConsoleOptions options{server.url("/manifest.json"), client.path(), 0ms, downloadTimeout};
    runConsoleLauncher(options, terminal);
    EXPECT_TRUE(gameStarted(client.path())) << "the run did not start the game";
    return terminal.out;
  }

  TestServer server;
  TempDir client;
};

TEST_F(FaultyPass, AFailedEntryKeepsTheOldFileAndTheRunGoesOn) {
  const size_t kSize = 3'000'000;  // several of the writer's 1 MiB blocks
  const std::string data = testData(kSize, 41);
  const std::string next = testData(100, 42);
  const fs::path dest = client / "Data/big.mpq";
  struct Row {
    const char* what;
    std::string query;                   // the fault, asked of the server
    std::string error;                   // in the FAILED line's text
    bool destIsFolder = false;           // the old "file" is a folder with a file in it
    std::function<void()> prepare = {};  // before the run
  };
  std::vector<Row> rows = {
      {"connection dropped mid-body", "?cut=1500000", ""},
      {"server stalls mid-body", "?cut=1500000&stall=30000", ""},
      // A folder that is not empty can be neither removed nor replaced: the
      // complete, verified download stays as the .part file.
      {"old file cannot be replaced", "", "rename ", true},
  };
#ifndef _WIN32
  // Every write to the .part file fails as on a full disk; the first one
  // comes once 1 MiB has arrived, in the middle of the body.
  rows.push_back({"disk full mid-download", "", "No space left on device", false,
                  [&] { fs::create_symlink("/dev/full", partOf(dest)); }});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dest);
    fs::remove_all(partOf(dest));
    fs::remove(client / "Data/next.mpq");
    const fs::path old = row.destIsFolder ? dest / "inside" : dest;
    writeFile(old, "old content");
    if (row.prepare) row.prepare();
    server.serve("/manifest.json",
                 R"({"realm":"r","files":[)" +
                     entry("big.mpq", "Data/big.mpq", server.url("/gen/3000000/41" + row.query),
                           kSize, 41, kSize) +
                     "," +
                     entry("next.mpq", "Data/next.mpq", server.url("/gen/100/42"), 100, 42, 100) +
                     "]}");

    std::string out = run(2s);

    std::string failed = lineStarting(out, "  [dl]  big.mpq (2.9 MB) ");
    size_t at = failed.find("  FAILED: ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(failed.find(row.error, at + 10), std::string::npos) << failed;
    EXPECT_GT(failed.size(), at + 10) << "the error's text";
    EXPECT_EQ(lineStarting(out, "  [dl]  next.mpq"), "  [dl]  next.mpq (100 B) . done");
    EXPECT_TRUE(endsWith(out, "\n\nUpdated 1 file(s).\nRealm set to r\n" + kLaunched)) << out;

    EXPECT_EQ(readFile(old), "old content");
    EXPECT_EQ(readFile(client / "Data/next.mpq"), next);
    if (row.destIsFolder) {
      EXPECT_EQ(readFile(partOf(dest)), data) << "the complete download stays";
    } else {
      EXPECT_FALSE(anythingAt(partOf(dest)));
    }
  }
}

TEST_F(FaultyPass, FarMoreBytesThanStatedKeepTheDotsComingAndInstall) {
  // The manifest says 1000 bytes; a megabyte arrives, and it is the right one.
  const std::string data = testData(1'000'000, 43);
  server.serve(
      "/manifest.json",
      R"({"files":[)" +
          entry("more.mpq", "more.mpq", server.url("/gen/1000000/43"), 1'000'000, 43, 1000) + "]}");
  std::string out = run();
  std::string line = lineStarting(out, "  [dl]  more.mpq (1000 B) ");
  ASSERT_GT(line.size(), 30u) << out;
  EXPECT_TRUE(endsWith(line, " done")) << line;
  EXPECT_GT(std::count(line.begin(), line.end(), '.'), 10) << line;
  EXPECT_EQ(readFile(client / "more.mpq"), data);
  EXPECT_FALSE(anythingAt(partOf(client / "more.mpq")));
}

#ifndef _WIN32
// The real program, killed (SIGKILL) while a download is under way: what it
// leaves must not stop the next run.
TEST(KilledMidDownload, TheNextRunStartsTheDownloadAfresh) {
  TestServer server{TAVIR_TEST_MANIFEST_PORT};
  ASSERT_GT(server.port(), 0) << "port " << TAVIR_TEST_MANIFEST_PORT << " is taken";
  TempDir client;
  TempDir elsewhere;
  fs::copy_file(TAVIR_TEST_LAUNCHER, client / "tavir-launcher");
  fs::copy_file(TAVIR_TEST_STUB_GAME, client / "Wow.exe");
  const fs::path dest = client / "Data/big.mpq";
  writeFile(dest, "old content");
  const std::string data = testData(3'000'000, 44);
  server.serve("/manifest.json", R"({"files":[)" +
                                     entry("big.mpq", "Data/big.mpq", server.url("/big.mpq"),
                                           data.size(), 44, data.size()) +
                                     "]}");

  auto start = [&] {
    pid_t pid = spawnProgram({client / "tavir-launcher", {}, "/dev/null", elsewhere / "out"});
    EXPECT_GT(pid, 0);
    return pid;
  };

  // Half the body, then nothing: the program has written its first 1 MiB
  // block to the .part file and waits for more.
  server.serve("/big.mpq", data, "cut=1500000&stall=60000");
  pid_t pid = start();
  auto written = [&] {
    std::error_code ec;
    uintmax_t size = fs::file_size(partOf(dest), ec);
    return ec ? 0 : size;
  };
  for (int i = 0; i < 2000 && written() < (1u << 20); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(written(), 1u << 20) << "the download never got under way";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(readFile(dest), "old content");
  EXPECT_TRUE(anythingAt(partOf(dest))) << "nothing was left to clean up after the kill";

  server.serve("/big.mpq", data);
  pid = start();
  status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(readFile(elsewhere / "out").find("  [dl]  big.mpq (2.9 MB) .......... done\n"),
            std::string::npos)
      << readFile(elsewhere / "out");
  EXPECT_EQ(readFile(dest), data);
  EXPECT_FALSE(anythingAt(partOf(dest)));
  EXPECT_TRUE(gameStarted(client.path()));
}
#endif

// Peak resident memory of this process so far, in MiB; -1 where unknown.
long peakMiB() {
#ifdef _WIN32
  return -1;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
#endif
}

// How far the process's peak memory may grow while a test reads its
// documents: room for what they need (a few hundred MiB at most) and for
// what AddressSanitizer keeps aside of freed memory (up to 256 MiB).
constexpr long kMemoryBudgetMiB = 1024;

TEST(HugeManifests, AHundredThousandEntries) {
  std::string doc = R"({"realm":"r","files":[)";
  for (int i = 0; i < 100'000; ++i) {
    std::string n = std::to_string(i);
    doc += i ? "," : "";
    doc += R"({"name":"file-)" + n + R"(.mpq","dest":"Data/sub/file-)" + n +
           R"(.mpq","url":"http://updates.example.net/files/file-)" + n +
           R"(.mpq","sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709","size":)" + n + "}";
  }
  doc += "]}";
  long before = peakMiB();
  Manifest m;
  std::string err;
#ifdef _WIN32
  // The server runs elsewhere and takes bodies in a query: decode here.
  ASSERT_TRUE(decodeManifest(doc, &m, &err)) << err;
#else
  TestServer server;
  server.serve("/manifest.json", doc);
  ASSERT_TRUE(fetchManifest(server.url("/manifest.json"), &m, &err)) << err;
#endif
  ASSERT_EQ(m.Files.size(), 100'000u);
  EXPECT_EQ(m.Files.back().Dest, "Data/sub/file-99999.mpq");
  EXPECT_EQ(m.Files.back().Size, 99'999);
  if (before >= 0) {
    EXPECT_LT(peakMiB() - before, kMemoryBudgetMiB);
  }
}

TEST(HugeManifests, TenMegabytesOfNestingOrLongTexts) {
  const size_t n = 10'000'000;
  auto repeat = [](const std::string& s, size_t count) {
    std::string out;
    out.reserve(s.size() * count);
    for (size_t i = 0; i < count; ++i) out += s;
    return out;
  };
  struct Row {
    const char* what;
    std::function<std::string()> doc;
    std::string error;  // "" for a sound decode; "json:" for the parser's own text
    std::function<void(const Manifest&)> check = {};
  };
  const Row rows[] = {
      {"nested arrays under an unknown key",
       [&] {
         return R"({"x":)" + std::string(n / 2, '[') + std::string(n / 2, ']') + R"(,"realm":"r"})";
       },
       "", [](const Manifest& m) { EXPECT_EQ(m.Realm, "r"); }},
      {"nested objects under an unknown key",
       [&] {
         return R"({"x":)" + repeat(R"({"x":)", n / 6) + "0" + std::string(n / 6, '}') +
                R"(,"realm":"r"})";
       },
       "", [](const Manifest& m) { EXPECT_EQ(m.Realm, "r"); }},
      {"nesting never closed", [&] { return R"({"x":)" + std::string(n, '['); }, "json:"},
      {"nesting where the manifest belongs", [&] { return std::string(n, '['); },
       "json: unexpected an array where a manifest object belongs"},
      {"nesting in the file list", [&] { return R"({"files":)" + std::string(n, '['); },
       R"(json: unexpected an array in "files")"},
      {"a 10 MB realm", [&] { return R"({"realm":")" + std::string(n, 'a') + R"("})"; }, "",
       [&](const Manifest& m) { EXPECT_EQ(m.Realm.size(), n); }},
      {"a 10 MB string never closed", [&] { return R"({"realm":")" + std::string(n, 'a'); },
       "json:"},
      {"a 10 MB number", [&] { return R"({"files":[{"size":)" + std::string(n, '9') + "}]}"; },
       "json:"},
      // Each entry costs some 140 bytes of memory for three or five bytes of
      // JSON: a list is taken up to its limit and no further.
      {"as many empty entries as allowed",
       [&] { return R"({"files":[)" + repeat("{},", kMaxManifestFiles - 1) + "{}]}"; }, "",
       [](const Manifest& m) { EXPECT_EQ(m.Files.size(), kMaxManifestFiles); }},
      {"one empty entry more",
       [&] { return R"({"files":[)" + repeat("{},", kMaxManifestFiles) + "{}]}"; },
       R"(more than 1000000 entries in "files")"},
      {"2 million null entries, past the limit too",
       [&] { return R"({"files":[)" + repeat("null,", n / 5) + "null]}"; },
       R"(more than 1000000 entries in "files")"},
  };
  long before = peakMiB();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Manifest m;
    std::string err;
    bool ok = decodeManifest(row.doc(), &m, &err);
    if (row.error.empty()) {
      ASSERT_TRUE(ok) << err;
      row.check(m);
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(err.substr(0, row.error.size()), row.error);
      EXPECT_LE(err.size(), 300u) << "an error text to show on one line";
    }
  }
  if (before >= 0) {
    EXPECT_LT(peakMiB() - before, kMemoryBudgetMiB);
  }
}

TEST(HugeManifests, ABodyPastTheLimitIsRefused) {
  TestServer server;
  struct Row {
    size_t size;
    std::string error;  // the start of it
  } rows[] = {
      // Random bytes: taken in whole, then refused by the decoder.
      {kMaxManifestSize, "json:"},
      {kMaxManifestSize + 1, "manifest too large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    Manifest m;
    std::string err;
    EXPECT_FALSE(
        fetchManifest(server.url("/gen/" + std::to_string(row.size) + "/45"), &m, &err, 60s));
    EXPECT_EQ(err.substr(0, row.error.size()), row.error) << err;
  }
}

#ifdef _WIN32
// A virus scanner opens a file that was just written, without sharing its
// deletion, and closes it a moment later. The final replacement waits a
// little for it; when it is held longer than that, the install fails but
// loses nothing: the old file stays, and so does the complete download.
TEST(HeldFile, AMomentsHoldIsWaitedOutALongOneFailsSafely) {
  TestServer server;
  TempDir dir;
  const fs::path dest = dir / "Data/held.mpq";
  const std::string data = testData(200'000, 46);
  struct Row {
    const char* what;
    bool holdPart;  // the new file, else the old one
    DWORD holdMs;
    bool installs;
  } rows[] = {
      {"new file held for a moment", true, 300, true},
      {"old file held for a moment", false, 300, true},
      {"new file held too long", true, 3000, false},
      {"old file held too long", false, 3000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::error_code ec;
    fs::remove(partOf(dest), ec);
    writeFile(dest, "old content");
    HANDLE held = INVALID_HANDLE_VALUE;
    std::thread releaser;
    // The last piece is in: the .part file is complete, and its replacing
    // dest is next. The holder opens the file now and lets go later.
    auto sink = [&](int64_t pct) {
      if (pct < 100 || held != INVALID_HANDLE_VALUE) return;
      held = CreateFileW((row.holdPart ? partOf(dest) : dest).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (held != INVALID_HANDLE_VALUE) {
        releaser = std::thread([h = held, ms = row.holdMs] {
          Sleep(ms);
          CloseHandle(h);
        });
      }
    };
    std::string err;
    bool ok = download(server.url("/gen/200000/46"), dest, 200'000, sha1Of(data), sink, &err);
    if (releaser.joinable()) releaser.join();
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "the holder could not open the file";
    if (row.installs) {
      EXPECT_TRUE(ok) << err;
      EXPECT_EQ(readFile(dest), data);
      EXPECT_FALSE(fs::exists(partOf(dest)));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err.substr(0, 7), "rename ") << err;
      EXPECT_EQ(readFile(dest), "old content");
      EXPECT_EQ(readFile(partOf(dest)), data);
    }
  }
}
#endif

}  // namespace
}  // namespace tavir::test
