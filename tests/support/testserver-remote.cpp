// The test server as seen from a test program that cannot run it itself
// (the Windows build under Wine): the server runs natively and is driven
// through its control requests.
#include <windows.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "file.h"
#include "http.h"
#include "url.h"
#include "testserver.h"

namespace tavir::test {
namespace {

struct Collect : HttpReceiver {
  std::string body;
  bool onStatus(int) override { return true; }
  bool onPiece(const char* data, size_t size) override {
    body.append(data, size);
    return true;
  }
};

int defaultPort() {
  const char* port = std::getenv("TAVIR_TEST_SERVER_PORT");
  return port ? std::atoi(port) : 0;
}

// Sends one control request to the native server; its answer's body.
std::string control(const std::string& url) {
  Collect c;
  std::string err;
  EXPECT_EQ(httpGet(url, std::chrono::seconds(10), c, &err), HttpResult::Ok)
      << "the test server does not answer: " << err;
  return c.body;
}

}  // namespace

struct TestServer::Impl {
  std::string control(const std::string& url) { return test::control(url); }
};

TestServer::TestServer(int port, Tls tls) : impl_(std::make_unique<Impl>()), tls_(tls) {
  // The native server's HTTPS listener with the untrusted certificate is on
  // the port after the plain one; Windows decides trust from its own store.
  port_ = port == 0 ? defaultPort() : port;
  if (tls != Tls::None) port_ = defaultPort() + 2;
  impl_->control("http://127.0.0.1:" + std::to_string(defaultPort()) + "/__reset");
}

TestServer::~TestServer() = default;

void TestServer::serve(const std::string& path, std::string body, const std::string& options) {
  // Only the untrusted HTTPS server runs natively, and no request gets past
  // its handshake: there is nothing to serve.
  if (tls_ != Tls::None) return;
  impl_->control(url("/__serve?path=" + percentEncode(path) + "&options=" + percentEncode(options) +
                     "&body=" + percentEncode(body)));
}

std::vector<SeenRequest> TestServer::requests() const {
  if (tls_ != Tls::None) return {};
  std::string list = impl_->control(url("/__requests"));
  std::vector<SeenRequest> out;
  for (size_t start = 0; start < list.size();) {
    size_t eol = list.find('\n', start);
    std::string line = list.substr(start, eol - start);
    size_t tab = line.find('\t');
    out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    start = eol + 1;
  }
  return out;
}

std::string TestServer::trickleUrl(const std::string& scheme,
                                   const std::string& pathAndQuery) const {
  std::string port = impl_->control("http://127.0.0.1:" + std::to_string(defaultPort()) +
                                    "/__trickle");
  return scheme + "://127.0.0.1:" + port + pathAndQuery;
}

std::string TestServer::url(const std::string& pathAndQuery) const {
  return std::string(tls_ == Tls::None ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(port_) + pathAndQuery;
}

void trustTestAuthority() {}

bool makeHostFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  // Wine names the host's path of a file through an export of its own.
  using UnixName = char* (*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  auto hostPath = [&](const std::filesystem::path& p) {
    char* name = unixName(p.c_str());
    std::string out = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return out;
  };
  // The link does not exist yet: name its folder and add the last part.
  std::string targetPath = hostPath(target);
  std::string linkPath = hostPath(link.parent_path()) + "/" + pathToUtf8(link.filename());
  if (targetPath.empty() || linkPath.empty()) return false;
  return control("http://127.0.0.1:" + std::to_string(defaultPort()) +
                         "/__symlink?target=" + percentEncode(targetPath) +
                         "&link=" + percentEncode(linkPath)) == "made";
}

// Nothing listens on the TCP port 1 of a test machine.
int closedPort() { return 1; }

}  // namespace tavir::test
