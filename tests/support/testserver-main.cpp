// tavir-testserver PORT...: the tests' HTTP server as a program of its own,
// for test programs that run elsewhere (under Wine). Serves until killed.
// A port written PORT/untrusted speaks HTTPS with a certificate nobody
// signed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "testserver.h"

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<tavir::test::TestServer>> servers;
  for (int i = 1; i < argc; ++i) {
    int port = std::atoi(argv[i]);
    bool untrusted = std::strstr(argv[i], "/untrusted") != nullptr;
    servers.push_back(std::make_unique<tavir::test::TestServer>(
        port, untrusted ? tavir::test::Tls::Untrusted : tavir::test::Tls::None));
    if (servers.back()->port() != port) {
      std::fprintf(stderr, "tavir-testserver: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
  }
  if (servers.empty()) {
    std::fprintf(stderr, "usage: tavir-testserver PORT...\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
