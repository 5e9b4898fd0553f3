// A real HTTP server on 127.0.0.1 for the tests, answering from a table of
// bodies and from generated data, with faults asked for in the query:
//
//   status=N       answer with status N (the body is sent all the same)
//   redirect=K     answer 302 to the same URL with redirect=K-1, K times
//   location=URL   answer 302 to URL
//   auth=U:P       answer 401 unless Basic authorization for U:P is sent
//   piece=N        send the body N bytes at a time ...
//   gap=MS         ... with a pause of MS after each piece
//   cut=N          send only N bytes of the body, then drop the connection
//   stall=MS       pause MS before the body (after `cut` bytes when given)
//   length=N       announce N as the body's length
//
// GET /gen/SIZE/SEED answers testData(SIZE, SEED). A request in absolute
// form (as sent to a proxy) is answered as if sent to the server itself.
//
// Beside it, on a port of its own, a listener that never lets a request
// finish in time: see trickleUrl().
//
// On Linux the server runs inside the test program. The Windows tests run
// under Wine and drive the same server running natively (tavir-testserver),
// through its /__ control requests, on the port TAVIR_TEST_SERVER_PORT names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavir::test {

// SIZE pseudo-random bytes, the same for the same SEED.
std::string testData(size_t size, uint64_t seed);

// A port on 127.0.0.1 where nothing listens.
int closedPort();

struct SeenRequest {
  std::string target;         // as sent: path and query, or the absolute URL
  std::string authorization;  // the Authorization header, if any
};

// How a server speaks: plain HTTP, or HTTPS with a certificate for
// 127.0.0.1 that the test authority signed (trusted once the test has called
// trustTestAuthority()) or that nobody signed.
enum class Tls { None, TestAuthority, Untrusted };

// Makes the HTTP layer trust the test authority instead of the system's
// roots (where the platform allows it: not on Windows).
void trustTestAuthority();

// Makes `link` a symbolic link to the folder `target`, made by the host
// system itself: natively, or under Wine by the native test server, since
// Wine cannot make one. False where neither can.
bool makeHostFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

class TestServer {
 public:
  // Listens on `port`, or on a free one when 0. Starts with nothing served
  // and no request seen.
  explicit TestServer(int port = 0, Tls tls = Tls::None);
  explicit TestServer(Tls tls) : TestServer(0, tls) {}
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https) followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery) const;

  // Serves `body` at `path`; `options` ("stall=2000&piece=10") apply to
  // requests that do not name those options themselves.
  void serve(const std::string& path, std::string body, const std::string& options = "");

  // A URL ("http" or "https" `scheme`) of a listener that answers slowly
  // but never stalls: an http request gets its status line and headers one
  // byte every 200 ms (over ten minutes in all), an https one a handshake
  // record that promises 16 KiB and comes one byte every 200 ms. Either
  // takes longer than the test runner lets a test run, and no single read
  // ever waits long.
  std::string trickleUrl(const std::string& scheme, const std::string& pathAndQuery) const;
  std::vector<SeenRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  Tls tls_ = Tls::None;
};

}  // namespace tavir::test
