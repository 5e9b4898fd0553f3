// The real tavir-launcher program, copied into a client folder and run as a
// player would run it, against a server on the port compiled into it.
#ifndef _WIN32  // runs the Linux program; the Windows one is compared by scripts/test
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <thread>

#include "testkeys.h"
#include "testserver.h"
#include "testutil.h"


namespace tavir::test {
namespace {

using namespace std::chrono_literals;

const std::string kBanner =
    "=============================================\n"
    "        T A V I R   W o W   Launcher\n"
    "=============================================\n"
    "\n";

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TAVIR_TEST_LAUNCHER, client / "tavir-launcher");
    fs::copy_file(TAVIR_TEST_STUB_GAME, client / "Wow.exe");
    fs::create_directories(client / "Data/enGB");
  }

  // Starts the program with `stdinPath` as its input and files for its
  // output, from another current folder than its own.
  pid_t start(const std::string& stdinPath = "/dev/null") {
    pid_t pid = spawnProgram({client / "tavir-launcher", {}, stdinPath, elsewhere / "out",
                              elsewhere / "err", false, elsewhere.path()});
    EXPECT_GT(pid, 0);
    return pid;
  }

  int finish(pid_t pid) { return waitExit(pid); }

  std::string out() const { return readFile(elsewhere / "out"); }
  std::string err() const { return readFile(elsewhere / "err"); }

  TestServer server{TAVIR_TEST_MANIFEST_PORT};
  TempDir client;
  TempDir elsewhere;
};

TEST_F(Program, WholePassToTheByte) {
  ASSERT_GT(server.port(), 0) << "port " << TAVIR_TEST_MANIFEST_PORT << " is taken";
  std::string data = testData(700'000, 21);
  server.serve("/manifest.json", R"({"Realm":"logon.example.net","FILES":[{"name":"patch-Ä.MPQ",)"
                                 R"("dest":"Data/patch-Ä.MPQ","url":")" +
                                     server.url("/gen/700000/21") + R"(","sha1":")" + sha1Of(data) +
                                     R"(","size":700000}]})");
  EXPECT_EQ(finish(start()), 0);
  EXPECT_EQ(out(), kBanner +
                       "Checking for updates... found 1 file(s).\n\n"
                       "  [dl]  patch-Ä.MPQ (684 KB) .......... done\n"
                       "\n"
                       "Updated 1 file(s).\n"
                       "Realm set to logon.example.net\n"
                       "\n"
                       "Launching Tavir WoW...\n"
                       "Cleared stale game cache.\n");
  EXPECT_EQ(err(), "");
  // A build without manifest keys never asks for a signature.
  for (const SeenRequest& r : server.requests()) {
    EXPECT_EQ(r.target.find(".sig"), std::string::npos) << r.target;
  }
  EXPECT_EQ(readFile(client / "Data/patch-Ä.MPQ"), data);
  EXPECT_EQ(readFile(client / "Data/enGB/realmlist.wtf"), "set realmlist logon.example.net\n");
  // The pause after the start gives the game time to write its note.
  EXPECT_EQ(readFile(client / "started.txt"), client.path().string() + "\n");
}

// The program built with the test keys takes only a manifest that one of
// them signed, here with openssl.
TEST_F(Program, SignedBuildRefusesAnUnsignedManifest) {
  ASSERT_GT(server.port(), 0) << "port " << TAVIR_TEST_MANIFEST_PORT << " is taken";
  fs::remove(client / "tavir-launcher");
  fs::copy_file(TAVIR_TEST_SIGNED_LAUNCHER, client / "tavir-launcher");
  const std::string manifest = keys::kSample;
  server.serve("/manifest.json", manifest);
  EXPECT_EQ(finish(start()), 0);
  EXPECT_EQ(out(), kBanner +
                       "Checking for updates... could not reach update server.\n"
                       "( manifest signature: HTTP 404 )\n"
                       "Launching without updating...\n"
                       "\n"
                       "Launching Tavir WoW...\n"
                       "Cleared stale game cache.\n");
  EXPECT_FALSE(fs::exists(client / "Data/enGB/realmlist.wtf"));

  server.serve("/manifest.json.sig", keys::kSampleSigB);
  EXPECT_EQ(finish(start()), 0);
  EXPECT_EQ(out(), kBanner +
                       "Checking for updates... found 0 file(s).\n\n"
                       "\n"
                       "Everything up to date.\n"
                       "Realm set to logon.example.net\n"
                       "\n"
                       "Launching Tavir WoW...\n"
                       "Cleared stale game cache.\n");
}

TEST_F(Program, MissingGameReturnsAtTheEndOfInput) {
  fs::remove(client / "Wow.exe");
  EXPECT_EQ(finish(start()), 0);
  EXPECT_EQ(out(), kBanner +
                       "ERROR: Wow.exe not found next to the launcher.\n"
                       "Put Tavir-Launcher.exe inside your WoW client folder (next to Wow.exe).\n"
                       "\nPress Enter to exit...");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Program, ShowsEachStepWhileItRuns) {
  // While the manifest's body is held back, what came before it must show.
  server.serve("/manifest.json", "{}", "stall=3000");
  pid_t pid = start();
  std::string shown;
  for (int i = 0; i < 250 && shown.find("Checking for updates... ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    shown = out();
  }
  EXPECT_EQ(shown, kBanner + "Checking for updates... ");
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still waiting for the manifest";
  EXPECT_EQ(finish(pid), 0);
}

}  // namespace
}  // namespace tavir::test
#endif  // _WIN32
