// The windowed launcher's update worker and realm line, with a stand-in
// window that records what the UI thread would have been asked to do.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "file.h"
#include "realmline.h"
#include "testkeys.h"
#include "testserver.h"
#include "testutil.h"
#include "updateworker.h"

namespace tavir::test {
namespace {

// Runs each posted closure in order, as the UI thread would, and notes the
// widget changes as "status ...", "bar N", "button TEXT on|off", "realm ...".
class RecordingView : public LauncherView {
 public:
  // Closures run at once on the posting thread, under a recursive mutex, so a closure that posts
  // again can lock on the same thread. Each post is counted.
  void post(std::function<void()> closure) override {
    std::lock_guard lock(mutex_);
    ++posts;
    closure();
  }
  void setStatusText(const std::string& text) override { events.push_back("status " + text); }
  void setProgress(int64_t p) override { events.push_back("bar " + std::to_string(p)); }
  void setPlayButton(const std::string& text, bool enabled) override {
    events.push_back("button " + text + (enabled ? " on" : " off"));
  }
  void setRealmText(const std::string& text, Rgb c) override {
    events.push_back("realm " + text + " " + std::to_string(c.r) + "," + std::to_string(c.g) +
                     "," + std::to_string(c.b));
  }

  std::vector<std::string> events;
  int posts = 0;

 private:
  std::recursive_mutex mutex_;
};

using Events = std::vector<std::string>;
// The three calls that end every run which reaches a playable state.
const Events kReady = {"status Ready to play!", "bar 100", "button PLAY on"};

// `a` is taken by value so the result can be built from constants without changing them.
Events join(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class UpdateWorker : public ::testing::Test {
 protected:
  // "MZ" in Wow.exe makes the client folder count as a game folder (compare
  // WithoutTheGameNothingIsFetched). Data/enGB is where realmlist.wtf is written.
  void SetUp() override {
    writeFile(client / "Wow.exe", "MZ");
    fs::create_directories(client / "Data/enGB");
  }

  // Publishes entries at /gen/SIZE/SEED and names them a..; `current`
  // of them (from the start) are already in the client folder.
  std::string manifest(const std::vector<size_t>& sizes, size_t current,
                       const std::string& query = "") {
    // Entry i is named 'a' + i and its content is testData(size, i + 1). For sizes {10, 20} with
    // current 1, only "a" is written and "b" must be downloaded. `query` is added to every file
    // URL.
    std::string files;
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string name(1, static_cast<char>('a' + i));
      std::string data = testData(sizes[i], i + 1);
      if (i < current) writeFile(client / name, data);
      std::string path = "/gen/" + std::to_string(sizes[i]) + "/" + std::to_string(i + 1);
      files += std::string(files.empty() ? "" : ",") + R"({"name":")" + name + R"(","dest":")" +
               name + R"(","url":")" + server.url(path + query) + R"(","sha1":")" +
               sha1Of(data) + R"(","size":)" + std::to_string(sizes[i]) + "}";
    }
    return R"({"realm":"logon.example.net","files":[)" + files + "]}";
  }

  Events run(const std::string& url) {
    runUpdateWorker(client.path(), url, view);
    return view.events;
  }

  TestServer server;
  TempDir client;
  RecordingView view;
};

TEST_F(UpdateWorker, StatusAndBarThroughAPass) {
  const Events checking = {"status Checking for updates...", "bar 0"};
  struct Row {
    const char* what;
    std::vector<size_t> sizes;
    size_t current;
    std::string query;
    Events expected;
  } rows[] = {
      {"four current", {10, 20, 30, 40}, 4, "",
       join(join(checking, {"bar 25", "bar 50", "bar 75", "bar 100", "bar 100"}), kReady)},
      {"three current", {10, 20, 30}, 3, "",
       join(join(checking, {"bar 33", "bar 66", "bar 100", "bar 100"}), kReady)},
      {"empty", {}, 0, "", join(join(checking, {"bar 100"}), kReady)},
      {"one download in two pieces", {200}, 0, "?piece=100&gap=200",
       join(join(checking, {"status Downloading a ...", "bar 50", "bar 100", "bar 100"}), kReady)},
      {"a failed download shows nothing more", {10, 20}, 1, "?status=404",
       join(join(checking, {"bar 50", "status Downloading b ...", "bar 100"}), kReady)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    view.events.clear();
    // Files from earlier rows are removed, so `current` in each row decides alone which files
    // exist.
    for (const char* name : {"a", "b", "c", "d"}) fs::remove(client / name);
    server.serve("/manifest.json", manifest(row.sizes, row.current, row.query));
    EXPECT_EQ(run(server.url("/manifest.json")), row.expected);
  }
  // Written by a pass that got a manifest, with the realm taken from that manifest.
  EXPECT_EQ(readFile(client / "Data/enGB/realmlist.wtf"), "set realmlist logon.example.net\n");
}

TEST_F(UpdateWorker, ARefusedEntryIsShownAndSkipped) {
  // The dest "../x" is refused, yet the status still names the entry. The one request seen is the
  // manifest, so nothing was downloaded.
  server.serve("/manifest.json", R"({"files":[{"name":"evil","dest":"../x","url":")" +
                                     server.url("/gen/1/1") + R"(","size":1}]})");
  EXPECT_EQ(run(server.url("/manifest.json")),
            join({"status Checking for updates...", "bar 0", "status Downloading evil ...",
                  "bar 100"},
                 kReady));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateWorker, ServerDownStillMakesTheButtonPlay) {
  // With nothing listening, the manifest fails, the button still turns to PLAY and no
  // realmlist.wtf is written.
  EXPECT_EQ(run("http://127.0.0.1:" + std::to_string(closedPort()) + "/manifest.json"),
            join({"status Checking for updates...", "bar 0",
                  "status Update server unreachable - launching current version."},
                 kReady));
  EXPECT_FALSE(fs::exists(client / "Data/enGB/realmlist.wtf"));
}

// The signature belongs to another manifest, so verification fails and is reported like an
// unreachable server. Two requests are seen and no file is fetched.
TEST_F(UpdateWorker, AnUnverifiedManifestIsAManifestFailure) {
  server.serve("/manifest.json", manifest({10}, 0));
  server.serve("/manifest.json.sig", keys::kSampleSigA);  // a signature of another manifest
  runUpdateWorker(client.path(), server.url("/manifest.json"), view, keys::kP256APub);
  EXPECT_EQ(view.events, join({"status Checking for updates...", "bar 0",
                               "status Update server unreachable - launching current version."},
                              kReady));
  EXPECT_EQ(server.requests().size(), 2u);  // the manifest and its signature, no file
  EXPECT_FALSE(fs::exists(client / "Data/enGB/realmlist.wtf"));
}

TEST_F(UpdateWorker, WithoutTheGameNothingIsFetched) {
  // Without Wow.exe, only the status text is set. The bar and button are never touched and no
  // request is made.
  fs::remove(client / "Wow.exe");
  server.serve("/manifest.json", "{}");
  EXPECT_EQ(run(server.url("/manifest.json")),
            Events{"status Put this launcher in your WoW folder (next to Wow.exe)."});
  EXPECT_TRUE(server.requests().empty());
}

TEST(RealmStatus, LineForEachAnswer) {
  TestServer server;
  struct Row {
    const char* body;
    const char* query;
    RealmLine expected;
  } rows[] = {
      {R"({"online":true,"players":0})", "", {"Realm: ONLINE - 0 heroes in Azeroth", kRealmOnline}},
      {R"({"online":true,"players":1})", "", {"Realm: ONLINE - 1 hero in Azeroth", kRealmOnline}},
      {R"({"Online":true,"PLAYERS":-3})", "", {"Realm: ONLINE - -3 heroes in Azeroth", kRealmOnline}},
      {R"({"online":false,"players":50})", "", {"Realm: OFFLINE", kRealmDown}},
      {R"({"online":true,"players":7})", "?status=500", {"Realm: ONLINE - 7 heroes in Azeroth", kRealmOnline}},
      {"{}", "", {"Realm: OFFLINE", kRealmDown}},
      {R"({"online":"true"})", "", {"Realm: unreachable", kRealmDown}},
      {"<html>down</html>", "", {"Realm: unreachable", kRealmDown}},
  };
  // Far more than any status document: not read to the end, and no answer.
  server.serve("/api/huge", std::string(R"({"online":true,"players":1,"x":")") +
                                std::string(2 << 20, 'a') + "\"}");
  // 2 << 20 is 2 MiB of 'a' inside a string value, far past any real status answer, and it must
  // come out as unreachable.
  EXPECT_EQ(fetchRealmStatus(server.url("/api/huge")), (RealmLine{"Realm: unreachable", kRealmDown}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    server.serve("/api/status", row.body);
    EXPECT_EQ(fetchRealmStatus(server.url(std::string("/api/status") + row.query)), row.expected);
  }
  RealmLine unreachable{"Realm: unreachable", kRealmDown};
  EXPECT_EQ(fetchRealmStatus("http://127.0.0.1:" + std::to_string(closedPort()) + "/api/status"),
            unreachable);
  server.serve("/slow", R"({"online":true})", "stall=3000");
  // The server stalls 3000 ms and the limit is 200 ms, so the answer counts as unreachable.
  EXPECT_EQ(fetchRealmStatus(server.url("/slow"), std::chrono::milliseconds(200)), unreachable);
}

TEST(RealmStatus, TrickledAnswerEndsAtTheTimeLimit) {
  TestServer server;
  const auto limit = std::chrono::seconds(2);
  // The answer would take over ten minutes: a fetch that does not stop at
  // its limit runs into the test runner's.
  EXPECT_EQ(fetchRealmStatus(server.trickleUrl("http", "/api/status"), limit),
            (RealmLine{"Realm: unreachable", kRealmDown}));
}

// Outside Windows, a server signed by the trusted test authority is read normally. A certificate
// nobody signed makes the realm unreachable on every platform.
TEST(RealmStatus, CertificatesAreVerified) {
  trustTestAuthority();
  const RealmLine unreachable{"Realm: unreachable", kRealmDown};
#ifndef _WIN32  // Windows trusts only its own store, which the tests leave alone
  TestServer trusted(Tls::TestAuthority);
  trusted.serve("/api/status", R"({"online":true,"players":3})");
  EXPECT_EQ(fetchRealmStatus(trusted.url("/api/status")),
            (RealmLine{"Realm: ONLINE - 3 heroes in Azeroth", kRealmOnline}));
#endif
  TestServer untrusted(Tls::Untrusted);
  untrusted.serve("/api/status", R"({"online":true,"players":3})");
  EXPECT_EQ(fetchRealmStatus(untrusted.url("/api/status")), unreachable);
}

TEST(RealmPoller, HandsEachAnswerToTheWindow) {
  TestServer server;
  server.serve("/api/status", R"({"online":true,"players":2})");
  RecordingView view;
  int rounds = 0;
  // The callback returns true for rounds 0 and 1 and false after, so the poller makes exactly two
  // requests, 1 ms apart. Each answer becomes one realm call in the online colour 90,210,130.
  runRealmPoller(server.url("/api/status"), view, [&] { return rounds++ < 2; },
                 std::chrono::milliseconds(1));
  EXPECT_EQ(view.events, (Events{"realm Realm: ONLINE - 2 heroes in Azeroth 90,210,130",
                                 "realm Realm: ONLINE - 2 heroes in Azeroth 90,210,130"}));
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tavir::test
