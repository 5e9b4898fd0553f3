// HTTP over libcurl. One easy handle per thread is kept and reused, so that
// later requests to the same server can reuse its open connection.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "http-transport.h"

namespace tavir {
namespace {

// Guards caFileForTesting, which setHttpCaFileForTesting writes and httpExchange copies once per
// request.
std::mutex caMutex;
std::string caFileForTesting;

// Kept thread_local in httpExchange, so each thread reuses one easy handle and its open
// connections. curl may be null if curl_easy_init fails; httpExchange checks for that.
struct Handle {
  CURL* curl = nullptr;
  Handle() {
    static std::once_flag once;
    // curl_global_init must run once per process before any easy handle exists, and threads may
    // race to build their first Handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl = curl_easy_init();
  }
  ~Handle() { curl_easy_cleanup(curl); }
};

// Per-request state shared by onHeader and onWrite through curl's user pointer. headDone makes
// onHead run at most once, and stopped tells a receiver's refusal apart from a transport error.
struct Transfer {
  CURL* curl;
  ExchangeReceiver& receiver;
  std::string location = {};
  bool headDone = false;
  bool stopped = false;

  bool deliverHead() {
    headDone = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!receiver.onHead(static_cast<int>(status), location)) stopped = true;
    return !stopped;
  }
};

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// curl calls this once per header line, including the status line and blank line of each 1xx
// answer. Returning anything but size aborts the transfer.
size_t onHeader(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (startsWithNoCase(line, "HTTP/")) {
    t->location.clear();  // a new answer begins (after a 1xx, say)
  } else if (startsWithNoCase(line, "location:")) {
    // Nine is the length of "location:".
    line.remove_prefix(9);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    t->location = line;
  } else if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // After "100 Continue" the blank line sees status 100 and is skipped. The final answer's blank
    // line sees 200 or more and delivers the head.
    if (status >= 200 && !t->headDone && !t->deliverHead()) return 0;
  }
  return size;
}

size_t onWrite(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Makes sure onHead comes before the first body bytes.
  if (!t->headDone && !t->deliverHead()) return 0;
  if (!t->receiver.onBody(data, size)) {
    t->stopped = true;
    return 0;
  }
  return size;
}

}  // namespace

void setHttpCaFileForTesting(const std::string& pemFile) {
  std::lock_guard lock(caMutex);
  caFileForTesting = pemFile;
}

// Nothing outlives its request: each thread's one handle is reused.
int httpRequestsHeldForTesting() { return 0; }

HttpResult httpExchange(const HttpExchange& exchange, ExchangeReceiver& receiver,
                        std::string* err) {
  thread_local Handle handle;
  CURL* curl = handle.curl;
  if (!curl) {
    *err = "could not start the HTTP client";
    return HttpResult::Failed;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      exchange.deadline - std::chrono::steady_clock::now());
  // curl reads a TIMEOUT_MS of 0 as no limit, so a deadline already passed must fail here.
  if (left.count() <= 0) {
    *err = "time limit reached";
    return HttpResult::Failed;
  }

  Transfer t{curl, receiver};
  char errorText[CURL_ERROR_SIZE] = "";
  // Clears the previous request's options but keeps the handle's connection cache.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Only Named goes through a proxy: System has nothing here to consult
  // beyond the variables already read, so it is direct. An empty string
  // turns off curl's own reading of them.
  const char* proxy = exchange.route == ProxyRoute::Named ? exchange.proxy.c_str() : "";
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
  // Keeps a proxy's CONNECT answer out of onHeader, so its status and blank line are not taken for
  // the server's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Stops curl from using signals for timeouts, which matters when several threads make requests.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "tavir-launcher");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  std::string caFile;
  {
    std::lock_guard lock(caMutex);
    caFile = caFileForTesting;
  }
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // With a test CA file set, only that file is trusted.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  CURLcode code = curl_easy_perform(curl);
  // errorText lives on this stack frame, so the reused handle must not keep pointing at it.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  // A callback that returns 0 also makes curl_easy_perform fail, so stopped is checked first.
  if (t.stopped) return HttpResult::Stopped;
  if (code != CURLE_OK) {
    *err = errorText[0] ? errorText : curl_easy_strerror(code);
    return HttpResult::Failed;
  }
  // For an answer where neither callback delivered the head, so onHead still runs once.
  if (!t.headDone && !t.deliverHead()) return HttpResult::Stopped;
  return HttpResult::Ok;
}

}  // namespace tavir
