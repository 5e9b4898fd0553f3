// The HTTP layer against a real server on 127.0.0.1: pieces, redirects,
// schemes, time limit, broken bodies, credentials and proxies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "constants.h"
#include "http.h"
#include "http-transport.h"
#include "testserver.h"

namespace tavir::test {
namespace {

using namespace std::chrono_literals;

struct Recorder : HttpReceiver {
  int status = 0;
  int statusCalls = 0;
  std::string body;
  size_t pieces = 0;
  size_t largestPiece = 0;
  bool acceptStatus = true;

  bool onStatus(int s) override {
    status = s;
    ++statusCalls;
    return acceptStatus;
  }
  bool onPiece(const char* data, size_t size) override {
    EXPECT_EQ(statusCalls, 1) << "body before status";
    body.append(data, size);
    ++pieces;
    largestPiece = std::max(largestPiece, size);
    return true;
  }
};

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());  // "" removes it
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setEnv(name, value);
  }
  ~ScopedEnv() { setEnv(name_, old_); }

 private:
  const char* name_;
  std::string old_;
};

TEST(Http, DeliversTheWholeBodyInPiecesOfAtMost32KiB) {
  TestServer server;
  Recorder r;
  std::string err;
  ASSERT_EQ(httpGet(server.url("/gen/1000000/7?piece=200000"), 5s, r, &err), HttpResult::Ok) << err;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, testData(1'000'000, 7));
  EXPECT_LE(r.largestPiece, kMaxPiece);
  EXPECT_GE(r.pieces, 1'000'000 / kMaxPiece);
}

TEST(Http, ReadsGrowWhileQuickAndAskAfterASlowOne) {
  constexpr size_t kMost = 256 * 1024;
  struct Case {
    size_t asked, got;
    int tookMs;
    size_t next;
  };
  const Case cases[] = {
      {100, 100, 0, 16 * 1024},  // a small quick read: at least 16 KiB next
      {16 * 1024, 16 * 1024, 49, 32 * 1024},
      {128 * 1024, 128 * 1024, 1, kMost},
      {kMost, kMost, 1, kMost},  // never past the most
      {kMost, kMost, 50, 0},     // slow: ask what has come first
      {8 * 1024, 8 * 1024, 2000, 0},
      {64 * 1024, 5000, 3, 64 * 1024},  // short but at once: ask as much again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " " << c.got << " " << c.tookMs);
    EXPECT_EQ(nextReadSize(c.asked, c.got, std::chrono::milliseconds(c.tookMs), kMost), c.next);
  }
}

TEST(Http, EmptyBodyStillReportsStatus) {
  TestServer server;
  server.serve("/empty", "");
  Recorder r;
  std::string err;
  ASSERT_EQ(httpGet(server.url("/empty"), 5s, r, &err), HttpResult::Ok) << err;
  EXPECT_EQ(r.statusCalls, 1);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.pieces, 0u);
}

TEST(Http, ReceiverCanRefuseAStatus) {
  TestServer server;
  Recorder r;
  r.acceptStatus = false;
  std::string err = "untouched";
  EXPECT_EQ(httpGet(server.url("/gen/100/1?status=503"), 5s, r, &err), HttpResult::Stopped);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(err, "untouched");
}

TEST(Http, FollowsRedirectsForTenRequestsInAll) {
  TestServer server;
  struct Row {
    std::string query;
    bool ok;
    size_t requests;
  } rows[] = {
      {"?redirect=1", true, 2},
      {"?redirect=9", true, 10},   // the first request and nine redirects
      {"?redirect=10", false, 10}, // the tenth redirect answer fails
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    TestServer fresh;
    Recorder r;
    std::string err;
    HttpResult result = httpGet(fresh.url("/gen/64/3" + row.query), 5s, r, &err);
    EXPECT_EQ(fresh.requests().size(), row.requests);
    if (row.ok) {
      EXPECT_EQ(result, HttpResult::Ok) << err;
      EXPECT_EQ(r.body, testData(64, 3));
    } else {
      EXPECT_EQ(result, HttpResult::Failed);
      EXPECT_EQ(r.statusCalls, 0);
      EXPECT_NE(err.find("redirects"), std::string::npos) << err;
    }
  }
}

TEST(Http, ResolvesRelativeAndAbsoluteLocations) {
  TestServer server;
  server.serve("/dir/target", "arrived");
  for (const std::string& location :
       std::vector<std::string>{"/dir/target", "target", "../dir/target", server.url("/dir/target")}) {
    SCOPED_TRACE(location);
    Recorder r;
    std::string err;
    ASSERT_EQ(httpGet(server.url("/dir/start?location=" + location), 5s, r, &err), HttpResult::Ok)
        << err;
    EXPECT_EQ(r.body, "arrived");
  }
}

TEST(Http, OnlyHttpAndHttpsAreFetched) {
  TestServer server;
  for (std::string url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                          server.url("/x?location=file:///etc/passwd"),
                          server.url("/x?location=ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    Recorder r;
    std::string err;
    EXPECT_EQ(httpGet(url, 5s, r, &err), HttpResult::Failed);
    EXPECT_EQ(r.statusCalls, 0);
    EXPECT_NE(err.find("unsupported protocol scheme"), std::string::npos) << err;
  }
}

TEST(Http, TransportFailuresAreErrors) {
  TestServer server;
  struct Row {
    const char* what;
    std::string url;
    std::chrono::milliseconds timeout;
  } rows[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", 5s},
      {"stall before the body", server.url("/gen/1000/1?stall=5000"), 300ms},
      {"stall mid-body", server.url("/gen/100000/1?cut=5000&stall=5000"), 300ms},
      {"body cut short", server.url("/gen/100000/1?cut=5000"), 5s},
      {"name not resolved", "http://tavir-test.invalid/x", 5s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorder r;
    std::string err;
    EXPECT_EQ(httpGet(row.url, row.timeout, r, &err), HttpResult::Failed);
    EXPECT_FALSE(err.empty());
  }
}

// An answer that keeps coming, a byte at a time, must not stretch the time
// limit: it ends the request at the limit with the time-out text. Both kinds
// of drip are tried, the headers of an http answer and a TLS handshake.
TEST(Http, TimeLimitHoldsAgainstAnAnswerThatTrickles) {
  TestServer server;
  const auto limit = 2s;
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    Recorder r;
    std::string err;
    // The answer would take over ten minutes: a request that does not stop
    // at its limit runs into the test runner's.
    EXPECT_EQ(httpGet(server.trickleUrl(scheme, "/manifest.json"), limit, r, &err),
              HttpResult::Failed);
    EXPECT_NE(err.find("timed out"), std::string::npos) << err;
    EXPECT_EQ(r.statusCalls, 0);
  }
}

// A request that was given up on leaves nothing behind for the next ones;
// nor does one that finished well inside its limit, once that limit has
// passed.
TEST(Http, TimeLimitEndsWithItsRequest) {
  TestServer server;
  Recorder given;
  std::string err;
  ASSERT_EQ(httpGet(server.trickleUrl("http", "/x"), 500ms, given, &err), HttpResult::Failed);

  Recorder quick;
  ASSERT_EQ(httpGet(server.url("/gen/100/3"), 1s, quick, &err), HttpResult::Ok) << err;
  EXPECT_EQ(quick.body, testData(100, 3));

  // Longer than the quick request's limit, on the same session.
  Recorder slow;
  ASSERT_EQ(httpGet(server.url("/gen/200000/4?piece=20000&gap=150"), 20s, slow, &err),
            HttpResult::Ok)
      << err;
  EXPECT_EQ(slow.body, testData(200000, 4));
}

// Every request lets go of what it held, one given up on at its limit in
// the middle of a read included, once the platform has finished with it.
// (Requests of earlier tests may still be finishing: only growth counts.)
TEST(Http, RequestsLetGoOfWhatTheyHeld) {
  TestServer server;
  std::string err;
  int before = httpRequestsHeldForTesting();
  for (int i = 0; i < 10; ++i) {
    Recorder r;
    ASSERT_EQ(httpGet(server.url("/gen/1000/2"), 5s, r, &err), HttpResult::Ok) << err;
  }
  for (const char* path : {"/gen/1000/2?stall=1000", "/gen/100000/2?cut=5000&stall=1000"}) {
    Recorder r;
    ASSERT_EQ(httpGet(server.url(path), 200ms, r, &err), HttpResult::Failed) << path;
  }
  // A stalled read is let go of when the platform's own wait ends, at the
  // latest soon after the stall.
  for (int i = 0; i < 200 && httpRequestsHeldForTesting() > before; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(httpRequestsHeldForTesting(), before);
}

TEST(Http, SendsBasicAuthorizationAndNeverShowsThePassword) {
  TestServer server;
  std::string withPassword =
      "http://player:s3cr3tpw@127.0.0.1:" + std::to_string(server.port()) + "/gen/10/1";
  Recorder ok;
  std::string err;
  ASSERT_EQ(httpGet(withPassword + "?auth=player:s3cr3tpw", 5s, ok, &err), HttpResult::Ok) << err;
  EXPECT_EQ(ok.status, 200);

  Recorder wrong;
  ASSERT_EQ(httpGet(withPassword + "?auth=player:other", 5s, wrong, &err), HttpResult::Ok) << err;
  EXPECT_EQ(wrong.status, 401);

  for (std::string url : {"http://player:s3cr3tpw@127.0.0.1:1/x",
                          "http://player:s3cr3tpw@tavir-test.invalid/x",
                          "ftp://player:s3cr3tpw@127.0.0.1/x", "http://player:s3cr3tpw@/x"}) {
    SCOPED_TRACE(url);
    Recorder r;
    err.clear();
    EXPECT_EQ(httpGet(url, 5s, r, &err), HttpResult::Failed);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find("s3cr3tpw"), std::string::npos) << err;
  }
}

TEST(Http, NeverShowsAProxyPassword) {
  // Proxies that cannot be used, each with a password, raw and encoded:
  // the error may name the proxy but never its password.
  const char* proxies[] = {
      "socks9://player:s3cr3tpw@127.0.0.1:1",
      "player:s3cr3tpw@127.0.0.1:1",
      "http://player:s3cr3tpw@127.0.0.1:notaport",
      "http://player:s3cr3tpw@[::1",
      "http://player:s3cr3tpw@tavir-proxy.invalid:3128",
      "http://player:s3cr%33tpw@127.0.0.1:1",
      "ftp://player:s3cr%33tpw@127.0.0.1:1",
  };
  for (const char* proxy : proxies) {
    SCOPED_TRACE(proxy);
    ScopedEnv set("HTTP_PROXY", proxy);
    Recorder r;
    std::string err;
    EXPECT_EQ(httpGet("http://tavir-update.invalid/x", 5s, r, &err), HttpResult::Failed);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find("s3cr3tpw"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cr%33tpw"), std::string::npos) << err;
  }
}

TEST(Http, HonoursProxyVariablesInEitherCase) {
  TestServer proxy;
  std::string target = "http://tavir-update.invalid/gen/50/9";
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(name);
    ScopedEnv unsetUpper("HTTP_PROXY", "");
    ScopedEnv set(name, "http://127.0.0.1:" + std::to_string(proxy.port()));
    Recorder r;
    std::string err;
    ASSERT_EQ(httpGet(target, 5s, r, &err), HttpResult::Ok) << err;
    EXPECT_EQ(r.body, testData(50, 9));
    // The proxy is asked for the absolute URL (WinHTTP spells out the port).
    std::string asked = proxy.requests().back().target;
    EXPECT_TRUE(asked == target || asked == "http://tavir-update.invalid:80/gen/50/9") << asked;
  }
  ScopedEnv set("HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  ScopedEnv bypass("NO_PROXY", "example.org, .invalid");
  Recorder r;
  std::string err;
  EXPECT_EQ(httpGet(target, 5s, r, &err), HttpResult::Failed);
}

}  // namespace
}  // namespace tavir::test
