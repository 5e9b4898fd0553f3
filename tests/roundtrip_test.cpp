// The whole way from the operator to the player: a folder published with
// tavir-manifest and served by nginx, installed by the console launcher into
// an empty client folder, and found current by the next run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "consolelauncher.h"
#include "file.h"
#include "testserver.h"
#include "testutil.h"


namespace tavir::test {
namespace {

using namespace std::chrono_literals;

struct RecordingTerminal : Terminal {
  std::string out;
  void print(std::string_view text) override { out += text; }
  bool readChar(char*) override { return false; }
};

// nginx's path, looked up where Debian puts it and on PATH; "" when absent.
std::string findNginx() {
  std::string dirs = "/usr/sbin:/usr/local/sbin";
  if (const char* path = std::getenv("PATH")) dirs += std::string(":") + path;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "nginx";
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return "";
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port that was free a moment ago.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A throw-away nginx in one process, serving `www` on 127.0.0.1, with its
// configuration, logs and temporary files in a folder of its own.
class Roundtrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = findNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    fs::create_directories(www);
    // Another process may take the port between the probe and nginx's bind.
    for (int attempt = 0; attempt < 5 && pid_ == 0; ++attempt) start(nginx, freePort());
    ASSERT_NE(pid_, 0) << "nginx did not start:\n" << readFile(ngx / "error.log");
  }

  void TearDown() override {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  void start(const std::string& nginx, int port) {
    const std::string p = ngx.path().string();
    writeFile(ngx / "nginx.conf",
              "daemon off;\n"
              "master_process off;\n"
              "pid " + p + "/nginx.pid;\n"
              "error_log " + p + "/error.log;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  access_log " + p + "/access.log;\n"
              "  client_body_temp_path " + p + "/body;\n"
              "  proxy_temp_path " + p + "/proxy;\n"
              "  fastcgi_temp_path " + p + "/fastcgi;\n"
              "  uwsgi_temp_path " + p + "/uwsgi;\n"
              "  scgi_temp_path " + p + "/scgi;\n"
              "  types { application/json json; }\n"
              "  default_type application/octet-stream;\n"
              "  server {\n"
              "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
              "    root " + www.string() + ";\n"
              "  }\n"
              "}\n");
    pid_t pid = spawnProgram({nginx,
                              {"-p", p, "-e", p + "/error.log", "-c", p + "/nginx.conf"},
                              "/dev/null",
                              ngx / "stdout.log",
                              ngx / "stderr.log",
                              true});
    if (pid < 0) return;
    for (int i = 0; i < 250; ++i) {
      if (accepts(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // did not get the port
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::string runLauncher(const fs::path& client) {
    RecordingTerminal terminal;
    runConsoleLauncher({url("/manifest.json"), client, 0ms}, terminal);
    return terminal.out;
  }

  TempDir ngx;
  TempDir served;
  fs::path www = served / "www";
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST_F(Roundtrip, PublishedUpdateInstallsByteForByteThenStaysCurrent) {
  // The update as the operator lays it out, served from www/files.
  const std::map<std::string, std::string> published = {
      {"Data/patch-tavir-2.MPQ", testData(3'000'000, 5)},
      {"Data/enUS/patch-enUS-tavir.MPQ", testData(70'000, 6)},
      {"Interface/AddOns/Tavir Map/Kärtchen ファイル (1)+#%.lua", "-- map\n"},
      {"Fonts/empty.ttf", ""},
  };
  for (const auto& [dest, data] : published) writeFile(www / "files" / pathFromUtf8(dest), data);
  const std::string tool = TAVIR_TEST_MANIFEST_TOOL;
  const std::string command = "'" + tool + "' --realm logon.example.net -o '" +
                              (www / "manifest.json").string() + "' '" +
                              (www / "files").string() + "' '" + url("/files") + "' 2>'" +
                              (served / "tool.err").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(served / "tool.err");

  TempDir client;
  writeFile(client / "Wow.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(client / "Wow.exe", fs::perms(0755));
  fs::create_directories(client / "Data/enUS");

  std::string first = runLauncher(client.path());
  EXPECT_NE(first.find("found 4 file(s)."), std::string::npos) << first;
  EXPECT_NE(first.find("Updated 4 file(s)."), std::string::npos) << first;
  EXPECT_EQ(first.find("FAILED"), std::string::npos) << first;
  for (const auto& [dest, data] : published) {
    SCOPED_TRACE(dest);
    fs::path local = client / dest;
    EXPECT_TRUE(fs::is_regular_file(local));
    EXPECT_EQ(fs::file_size(local), data.size());
    EXPECT_TRUE(readFile(local) == data) << "content differs";
    EXPECT_FALSE(fs::exists(local.string() + ".part"));
  }
  EXPECT_EQ(readFile(client / "Data/enUS/realmlist.wtf"), "set realmlist logon.example.net\n");

  std::string second = runLauncher(client.path());
  for (const auto& [dest, data] : published) {
    std::string name = dest.substr(dest.rfind('/') + 1);
    EXPECT_NE(second.find("  [ok]  " + name + "\n"), std::string::npos) << second;
  }
  EXPECT_EQ(second.find("[dl]"), std::string::npos) << second;
  EXPECT_NE(second.find("\nEverything up to date.\n"), std::string::npos) << second;
}

}  // namespace
}  // namespace tavir::test

#endif  // _WIN32
