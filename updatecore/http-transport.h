// The platform's half of HTTP: one request, no redirects followed. Each
// platform file (http-curl.cpp, http-winhttp.cpp) implements this.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http.h"

namespace tavir {

struct HttpExchange {
  std::string url;    // absolute http or https URL, credentials included
  std::string proxy;  // "host:port" or a URL; empty for a direct connection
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

// Failed sets *err to the platform's text; Stopped when a receiver call
// returned false.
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
