// tavir-manifest --check and --status, run as the real program against the
// test server: what players would get, told before they get it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "manifesttool_fixture.h"
#include "testkeys.h"
#include "testserver.h"
#include "testutil.h"

namespace tavir::test {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ManifestCheck : public ManifestTool {
 protected:
  // Publishes the folder with the tool and serves the manifest and every
  // file as written; the manifest's address.
  std::string publish() {
    const fs::path manifest = scratch / "manifest.json";
    ToolRun r = run({"-o", manifest.string(), "@", server.url("/files")});
    EXPECT_EQ(r.status, 0) << r.err;
    server.serve("/manifest.json", readFile(manifest));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      server.serve("/files/" + e.path().lexically_relative(folder).string(), readFile(e.path()));
    }
    return server.url("/manifest.json");
  }

  TestServer server;
};

TEST_F(ManifestCheck, PassesAGoodPublishAndNamesEachWrongEntry) {
  writeFile(folder / "Data/patch-1.MPQ", testData(200'000, 1));
  writeFile(folder / "Data/enUS/patch-enUS.MPQ", "enUS");
  writeFile(folder / "Interface/a.lua", "aa");
  writeFile(folder / "Interface/b.lua", "bb");
  writeFile(folder / "empty.txt", "");
  const std::string manifest = publish();

  ToolRun r = run({"--check", manifest});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked 5 entries of " + manifest + ": 5 right, 0 wrong.\n");
  EXPECT_EQ(r.err, "");

  // A file replaced after the manifest was written, one gone, one longer and
  // one shorter than listed.
  const std::string files = server.url("/files/");
  server.serve("/files/Data/patch-1.MPQ", testData(200'000, 2));
  server.serve("/files/Data/enUS/patch-enUS.MPQ", "", "status=404");
  server.serve("/files/Interface/a.lua", "aaa");
  server.serve("/files/Interface/b.lua", "b");
  r = run({"--check", manifest});
  EXPECT_EQ(r.status, 1) << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out.back(), "Checked 5 entries of " + manifest + ": 1 right, 4 wrong.");
  out.pop_back();
  // The entries are checked at once, and reported as they finish.
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::string>{
                     "wrong: \"Data/enUS/patch-enUS.MPQ\" (patch-enUS.MPQ) " + files +
                         "Data/enUS/patch-enUS.MPQ: HTTP 404",
                     "wrong: \"Data/patch-1.MPQ\" (patch-1.MPQ) " + files +
                         "Data/patch-1.MPQ: SHA-1 " + sha1Of(testData(200'000, 2)) +
                         ", the manifest says " + sha1Of(testData(200'000, 1)),
                     "wrong: \"Interface/a.lua\" (a.lua) " + files +
                         "Interface/a.lua: more than the 2 bytes the manifest says",
                     "wrong: \"Interface/b.lua\" (b.lua) " + files +
                         "Interface/b.lua: 1 bytes, the manifest says 2",
                 }));
}

TEST_F(ManifestCheck, NamesEntriesTheLauncherWouldMishandle) {
  const std::string file = server.url("/files/a");
  const std::string locked = "http://player:secret@127.0.0.1:" + std::to_string(server.port()) +
                             "/files/locked";
  server.serve("/files/a", "a");
  server.serve("/files/locked", "", "auth=player:other");
  auto entry = [&](const std::string& dest, const std::string& url) {
    return R"({"name": "n", "dest": ")" + dest + R"(", "url": ")" + url + R"(", "sha1": ")" +
           sha1Of("a") + R"(", "size": 1})";
  };
  server.serve("/manifest.json", R"({"realm": "", "files": [)" + entry("Data/A.MPQ", file) + "," +
                                     entry("data/a.mpq", file) + "," +
                                     entry("../Wow.exe", file) + "," +
                                     entry("Data/locked.MPQ", locked) + "]}");
  ToolRun r = run({"--check", server.url("/manifest.json")});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  out.pop_back();
  std::sort(out.begin(), out.end());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].rfind("wrong: \"../Wow.exe\" (n) " + file + ": the launcher refuses its path: ", 0),
            0u)
      << out[0];
  EXPECT_EQ(out[1], "wrong: \"Data/locked.MPQ\" (n) http://player:xxxxx@127.0.0.1:" +
                        std::to_string(server.port()) + "/files/locked: HTTP 401");
  EXPECT_EQ(out[2], "wrong: \"data/a.mpq\" (n) " + file +
                        ": Windows keeps it in one file with \"Data/A.MPQ\"");
}

TEST_F(ManifestCheck, AManifestThatCannotBeReadIsWrong) {
  server.serve("/manifest.json", "{\"realm\": ", "status=404");
  server.serve("/broken.json", "{\"realm\": 5}");
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {{"/manifest.json", "HTTP 404"}, {"/broken.json", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ToolRun r = run({"--check", server.url(c.path)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string start = "tavir-manifest: cannot read the manifest at " + server.url(c.path) + ": ";
    EXPECT_EQ(r.err.rfind(start + c.why, 0), 0u) << r.err;
  }
}

TEST_F(ManifestCheck, WithKeysTheSignatureMustVerify) {
  writeFile(folder / "Data/a.mpq", "a");
  const std::string url = publish();
  const fs::path keysFile = scratch / "keys.pem";
  const fs::path keyFile = scratch / "key.pem";
  writeFile(keysFile, keys::kP256APub);
  writeFile(keyFile, keys::kP256A);
  ASSERT_EQ(run({"--sign", keyFile.string(), "-o", (scratch / "manifest.json").string(), "@",
                 server.url("/files")})
                .status,
            0);
  server.serve("/manifest.json", readFile(scratch / "manifest.json"));
  server.serve("/manifest.json.sig", readFile(scratch / "manifest.json.sig"));

  ToolRun signedRun = run({"--check", url, "--keys", keysFile.string()});
  EXPECT_EQ(signedRun.status, 0) << signedRun.err;

  server.serve("/manifest.json.sig", keys::kSampleSigA);  // another manifest's
  ToolRun forged = run({"--check", url, "--keys", keysFile.string()});
  EXPECT_EQ(forged.status, 1);
  EXPECT_NE(forged.err.find("manifest signature does not verify"), std::string::npos) << forged.err;

  struct Usage {
    std::vector<std::string> args;
    std::string error;
    int status;
  } usages[] = {
      {{"--status", url, "--keys", keysFile.string()}, "--keys goes with --check", 2},
      {{"--check", url, "--keys", (scratch / "none.pem").string()}, "none.pem", 1},
      {{"--check", url, "--keys", keyFile.string()}, "key.pem: ", 1},
  };
  for (const Usage& u : usages) {
    ToolRun r = run(u.args);
    EXPECT_EQ(r.status, u.status) << r.err;
    EXPECT_NE(r.err.find(u.error), std::string::npos) << r.err;
  }
}

TEST_F(ManifestCheck, StatusShowsTheRealmLineTheWindowWould) {
  struct Row {
    const char* body;
    const char* query;
    const char* line;
    int status;
  } rows[] = {
      {R"({"online": true, "players": 42})", "", "Realm: ONLINE - 42 heroes in Azeroth", 0},
      {R"({"online": false})", "?status=503", "Realm: OFFLINE", 0},
      // What servers easily send: a number for a flag, a float for a count.
      {R"({"online": 1, "players": 3})", "", "Realm: unreachable", 1},
      {R"({"online": true, "players": 3.0})", "", "Realm: unreachable", 1},
      {"<html>Bad gateway</html>", "?status=502", "Realm: unreachable", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    server.serve("/api/status", row.body);
    ToolRun r = run({"--status", server.url(std::string("/api/status") + row.query)});
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, std::string(row.line) + "\n");
    // When unreachable, why.
    EXPECT_EQ(r.err.empty(), row.status == 0) << r.err;
  }
  ToolRun r = run({"--status", "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Realm: unreachable\n");
}

}  // namespace
}  // namespace tavir::test

#endif  // _WIN32
