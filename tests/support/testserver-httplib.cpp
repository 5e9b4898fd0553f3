#include "testserver.h"

#include "http.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tavir::test {
namespace {

std::map<std::string, std::string> parseOptions(const std::string& options) {
  std::map<std::string, std::string> out;
  for (size_t start = 0; start < options.size();) {
    size_t amp = std::min(options.find('&', start), options.size());
    std::string item = options.substr(start, amp - start);
    size_t eq = item.find('=');
    out[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
    start = amp + 1;
  }
  return out;
}

// The listener behind trickleUrl(), on plain sockets: cpp-httplib sends a
// status line and its headers all at once.
class Trickler {
 public:
  Trickler() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }

  ~Trickler() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // ends the accept() under way
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : connections_) t.join();
    if (fd_ >= 0) close(fd_);
  }

  int port() const { return port_; }

 private:
  void acceptAll() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
      if (c < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(c);
        return;
      }
      connections_.emplace_back([this, c] {
        answer(c);
        close(c);
      });
    }
  }

  // Reads the request (or, for TLS, the client's first flight) and drips
  // the answer until it is sent, the client hangs up or the server stops.
  void answer(int c) {
    std::string in;
    char buffer[4096];
    bool tls = false;
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      in.append(buffer, static_cast<size_t>(n));
      // A TLS handshake record, not an http request line.
      tls = static_cast<unsigned char>(in[0]) == 0x16;
      if (tls) break;
    }
    // Long enough (over ten minutes at 200 ms a byte) that a client which
    // does not give up at its own time limit runs into the test runner's.
    std::string out = tls ? std::string("\x16\x03\x03\x40\x00", 5) + std::string(16384, '\0')
                          : "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(3200, 'a') +
                                "\r\nContent-Length: 2\r\n\r\n{}";
    for (char ch : out) {
      if (send(c, &ch, 1, MSG_NOSIGNAL) != 1) return;
      std::unique_lock lock(mutex_);
      if (stopped_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) {
        return;
      }
    }
  }

  int fd_ = -1;
  int port_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
};

}  // namespace

struct TestServer::Impl {
  explicit Impl(Tls tls) : owned(makeServer(tls)), server(*owned) {}

  static std::unique_ptr<httplib::Server> makeServer(Tls tls) {
    std::string dir = TAVIR_TEST_CERTS_DIR;
    switch (tls) {
      case Tls::None: return std::make_unique<httplib::Server>();
      case Tls::TestAuthority:
        return std::make_unique<httplib::SSLServer>((dir + "/server.pem").c_str(),
                                                    (dir + "/server-key.pem").c_str());
      case Tls::Untrusted:
        return std::make_unique<httplib::SSLServer>((dir + "/untrusted.pem").c_str(),
                                                    (dir + "/untrusted-key.pem").c_str());
    }
    return nullptr;
  }

  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  struct Served {
    std::string body;
    std::map<std::string, std::string> options;
  };
  std::map<std::string, Served> bodies;
  std::vector<SeenRequest> seen;
  std::unique_ptr<Trickler> trickler;  // started when first asked for

  int tricklePort() {
    std::lock_guard lock(mutex);
    if (!trickler) trickler = std::make_unique<Trickler>();
    return trickler->port();
  }

  // Sleeps, but wakes at once when the server stops.
  void pause(int ms) {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  void reset() {
    std::lock_guard lock(mutex);
    bodies.clear();
    seen.clear();
  }

  // The requests that let a test program elsewhere (under Wine) drive this
  // server: /__reset, /__serve?path=P&options=O&body=B, /__requests,
  // /__symlink?target=T&link=L (host paths), and /__trickle, which answers
  // the slow listener's port.
  bool control(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/__reset") {
      reset();
    } else if (req.path == "/__serve") {
      Served served{req.get_param_value("body"), parseOptions(req.get_param_value("options"))};
      std::lock_guard lock(mutex);
      bodies[req.get_param_value("path")] = std::move(served);
    } else if (req.path == "/__symlink") {
      bool made = makeHostFolderLink(req.get_param_value("target"), req.get_param_value("link"));
      res.set_content(made ? "made" : "failed", "text/plain");
    } else if (req.path == "/__requests") {
      std::string list;
      std::lock_guard lock(mutex);
      for (const SeenRequest& r : seen) list += r.target + "\t" + r.authorization + "\n";
      res.set_content(list, "text/plain");
    } else if (req.path == "/__trickle") {
      res.set_content(std::to_string(tricklePort()), "text/plain");
    } else {
      return false;
    }
    return true;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/__", 0) == 0 && control(req, res)) return;
    std::string path = req.path;
    if (path.rfind("http://", 0) == 0) {
      size_t slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    std::string target = req.target;
    std::map<std::string, std::string> params;
    {
      std::lock_guard lock(mutex);
      seen.push_back({target, req.get_header_value("Authorization")});
      if (auto it = bodies.find(path); it != bodies.end()) params = it->second.options;
    }
    for (const auto& [k, v] : req.params) params[k] = v;
    auto has = [&](const char* name) { return params.count(name) > 0; };
    auto text = [&](const char* name) { return params[name]; };
    auto param = [&](const char* name, long long fallback) {
      return has(name) ? std::stoll(text(name)) : fallback;
    };

    if (param("redirect", 0) > 0) {
      std::string location = path + "?";
      for (const auto& [k, v] : params) {
        long long value = k == "redirect" ? std::stoll(v) - 1 : 0;
        location += k + "=" + (k == "redirect" ? std::to_string(value) : httplib::detail::encode_query_param(v)) + "&";
      }
      location.pop_back();
      res.status = 302;
      res.set_header("Location", location);
      return;
    }
    if (has("location")) {
      res.status = 302;
      res.set_header("Location", text("location"));
      return;
    }
    if (has("auth")) {
      std::string credentials = text("auth");
      size_t colon = credentials.find(':');
      std::string want = httplib::make_basic_authentication_header(
                             credentials.substr(0, colon), credentials.substr(colon + 1))
                             .second;
      if (req.get_header_value("Authorization") != want) {
        res.status = 401;
        res.set_content("who are you?", "text/plain");
        return;
      }
    }

    std::string body;
    bool found = false;
    if (path.rfind("/gen/", 0) == 0) {
      size_t slash = path.find('/', 5);
      if (slash != std::string::npos) {
        body = testData(std::stoull(path.substr(5, slash - 5)), std::stoull(path.substr(slash + 1)));
        found = true;
      }
    } else {
      std::lock_guard lock(mutex);
      auto it = bodies.find(path);
      if (it != bodies.end()) {
        body = it->second.body;
        found = true;
      }
    }
    res.status = static_cast<int>(param("status", found ? 200 : 404));
    if (!found && !has("status")) body = "not found";

    auto shared = std::make_shared<std::string>(std::move(body));
    size_t piece = static_cast<size_t>(param("piece", 64 * 1024));
    int gap = static_cast<int>(param("gap", 0));
    long long cut = param("cut", -1);
    int stall = static_cast<int>(param("stall", 0));
    size_t length = static_cast<size_t>(param("length", static_cast<long long>(shared->size())));
    res.set_content_provider(
        length, "application/octet-stream",
        [this, shared, piece, gap, cut, stall](size_t offset, size_t, httplib::DataSink& sink) {
          if (stall > 0 && offset == static_cast<size_t>(cut < 0 ? 0 : cut)) pause(stall);
          if (cut >= 0 && offset >= static_cast<size_t>(cut)) return false;
          if (offset >= shared->size()) return false;
          size_t end = std::min(shared->size(), offset + piece);
          if (cut >= 0) end = std::min(end, static_cast<size_t>(cut));
          if (!sink.write(shared->data() + offset, end - offset)) return false;
          if (gap > 0) pause(gap);
          return true;
        });
  }
};

TestServer::TestServer(int port, Tls tls) : impl_(std::make_unique<Impl>(tls)), tls_(tls) {
  httplib::Server& server = impl_->server;
  // One request per connection: a kept-alive connection would hold up stop().
  server.set_keep_alive_max_count(1);
  Impl* impl = impl_.get();
  server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  });
  port_ = port == 0 ? server.bind_to_any_port("127.0.0.1") : port;
  if (port != 0 && !server.bind_to_port("127.0.0.1", port)) port_ = -1;
  if (port_ > 0) {
    impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() before the loop runs would be lost, and the loop never end.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool makeHostFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return !ec;
}

int closedPort() {
  TestServer gone;
  return gone.port();
}

std::string TestServer::url(const std::string& pathAndQuery) const {
  return std::string(tls_ == Tls::None ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(port_) + pathAndQuery;
}

void trustTestAuthority() { setHttpCaFileForTesting(std::string(TAVIR_TEST_CERTS_DIR) + "/ca.pem"); }

void TestServer::serve(const std::string& path, std::string body, const std::string& options) {
  Impl::Served served{std::move(body), parseOptions(options)};
  std::lock_guard lock(impl_->mutex);
  impl_->bodies[path] = std::move(served);
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

std::string TestServer::trickleUrl(const std::string& scheme,
                                   const std::string& pathAndQuery) const {
  return scheme + "://127.0.0.1:" + std::to_string(impl_->tricklePort()) + pathAndQuery;
}

}  // namespace tavir::test
