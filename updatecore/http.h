// HTTP GET with the launchers' rules: http and https only, redirects followed
// for at most kMaxRequests requests, one time limit for the whole operation,
// the proxy named by HTTP_PROXY / HTTPS_PROXY / NO_PROXY, and no password in
// any error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tavir {

class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // The final answer's status code, before any of its body. False stops.
  virtual bool onStatus(int status) = 0;
  // One piece of the body, at most kMaxPiece bytes. False stops.
  virtual bool onPiece(const char* data, size_t size) = 0;
};

enum class HttpResult {
  Ok,       // the whole body has been handed over
  Failed,   // transport failure; *err says what went wrong
  Stopped,  // the receiver returned false; *err is left alone
};

HttpResult httpGet(const std::string& url, std::chrono::milliseconds timeout,
                   HttpReceiver& receiver, std::string* err);

// For tests only: trust the certificates in `pemFile` instead of the
// system's roots. Where the platform takes trust only from its own store
// (Windows), this does nothing.
void setHttpCaFileForTesting(const std::string& pemFile);

// For tests only: how many requests the platform layer still keeps state
// for. Where a request given up on at its time limit is torn down in the
// background (Windows), this is 0 again once that is done.
int httpRequestsHeldForTesting();

}  // namespace tavir
