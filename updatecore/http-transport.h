// The platform's half of HTTP: one request, no redirects followed. Each
// platform file (http-curl.cpp, http-winhttp.cpp) implements this.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http.h"
#include "proxy.h"

namespace tavir {

// One request, as the portable layer (http.cpp) has settled it.
struct HttpExchange {
  // Absolute http or https URL with a host, credentials included, no
  // fragment.
  std::string url;
  // How to reach the server (chooseProxy in proxy.h). Where the platform has
  // no proxy setting of its own to consult, System is Direct.
  ProxyRoute route = ProxyRoute::Direct;
  // Named only: the proxy as its variable has it, "host:port" or a URL,
  // credentials included; "" otherwise. Each platform reads it its own way:
  // libcurl takes it as written (socks and https proxies too), WinHTTP
  // through parseProxy.
  std::string proxy;
  // The request must be over by then: the platform stops waiting and
  // returns Failed with its own text for a time-out, also when the deadline
  // has already passed on entry.
  std::chrono::steady_clock::time_point deadline;
};

class ExchangeReceiver {
 public:
  virtual ~ExchangeReceiver() = default;
  // Called once, when the headers of the final (non-1xx) answer are in.
  virtual bool onHead(int status, std::string_view location) = 0;
  // Body bytes as they arrive, in chunks of any size.
  virtual bool onBody(const char* data, size_t size) = 0;
};

// Failed sets *err to the platform's text, which may quote the URL or the
// proxy: the portable layer takes their passwords out. Stopped when a
// receiver call returned false.
HttpResult httpExchange(const HttpExchange& exchange, ExchangeReceiver& receiver,
                        std::string* err);

// For a backend whose body read waits until the whole size asked for has
// arrived (WinHTTP under Wine): how much the next read asks for, from how the
// last one went. 0 means: first ask how much has arrived, and read that.
// Reads grow while they come back quickly, so a fast download takes large
// reads, and a read that took long sends the next back to asking, so that
// progress still follows a slow download piece by piece.
size_t nextReadSize(size_t asked, size_t got, std::chrono::milliseconds took, size_t most);

}  // namespace tavir
