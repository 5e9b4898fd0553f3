#include "http.h"

#include <algorithm>

#include "http-transport.h"
#include "constants.h"
#include "proxy.h"
#include "url.h"

namespace tavir {
namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Receives one request's answer: a redirect is noted and its body dropped;
// the final answer goes on to the caller's receiver in pieces.
class HopReceiver : public ExchangeReceiver {
 public:
  explicit HopReceiver(HttpReceiver& target) : target_(target) {}

  bool onHead(int status, std::string_view location) override {
    if (isRedirect(status) && !location.empty()) {
      location_ = location;
      return true;
    }
    return target_.onStatus(status);
  }

  bool onBody(const char* data, size_t size) override {
    if (!location_.empty()) {
      // A redirect's own body is of no use; read a little of it so that the
      // connection can be reused, but no more.
      drained_ += size;
      return drained_ <= 65'536;
    }
    while (size > 0) {
      size_t piece = std::min(size, kMaxPiece);
      if (!target_.onPiece(data, piece)) return false;
      data += piece;
      size -= piece;
    }
    return true;
  }

  const std::string& location() const { return location_; }

 private:
  HttpReceiver& target_;
  std::string location_;
  size_t drained_ = 0;
};

}  // namespace

HttpResult httpGet(const std::string& url, std::chrono::milliseconds timeout,
                   HttpReceiver& receiver, std::string* err) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Url current;
  if (!parseUrl(url, &current)) {
    *err = redactPassword("invalid URL \"" + url + "\"", url);
    return HttpResult::Failed;
  }
  for (int request = 1;; ++request) {
    std::string text = current.str();
    if (current.scheme != "http" && current.scheme != "https") {
      *err = "unsupported protocol scheme \"" + current.scheme + "\"";
      return HttpResult::Failed;
    }
    if (current.host.empty()) {
      *err = redactPassword("no host in URL \"" + text + "\"", text);
      return HttpResult::Failed;
    }
    HopReceiver hop(receiver);
    ProxyChoice way = chooseProxy(current);
    HttpExchange exchange{text, way.route, way.proxy, deadline};
    HttpResult result = httpExchange(exchange, hop, err);
    if (result == HttpResult::Failed) {
      *err = redactPassword(redactPassword(*err, text), proxyAsUrl(exchange.proxy));
    }
    // A redirect whose body was cut short (Stopped) is followed all the same.
    if (hop.location().empty() || result == HttpResult::Failed) return result;
    if (request >= kMaxRequests) {
      *err = "stopped after " + std::to_string(kMaxRequests) + " redirects";
      return HttpResult::Failed;
    }
    Url next;
    if (!resolveUrl(current, hop.location(), &next)) {
      *err = "bad redirect location";
      return HttpResult::Failed;
    }
    current = next;
  }
}

size_t nextReadSize(size_t asked, size_t got, std::chrono::milliseconds took, size_t most) {
  constexpr std::chrono::milliseconds kSlow{50};
  constexpr size_t kLeast = 16 * 1024;
  if (took >= kSlow) return 0;
  if (got < asked) return asked;  // what had arrived came back at once
  return std::min(std::max(asked * 2, kLeast), most);
}

}  // namespace tavir
