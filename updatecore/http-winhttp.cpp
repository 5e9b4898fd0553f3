// HTTP over WinHTTP in its asynchronous mode. Sessions are kept for the life
// of the process, one per proxy setting, so that WinHTTP's connection pool can
// reuse an open connection for a later request to the same server.
//
// WinHTTP's own timeouts are per phase and per read, and a name lookup or
// proxy discovery may not heed them at all, so they cannot hold one time
// limit for a whole request. Each step is therefore started asynchronously
// and waited for only until the deadline; a request given up on is closed,
// and WinHTTP finishes tearing it down on its own threads.
#include "win32-text.h"

#include <winhttp.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "http-transport.h"
#include "proxy.h"
#include "url.h"
#include "winhttp-request.h"

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace tavir {
namespace {

using winhttp::Clock;
using winhttp::kReadBuffer;
using winhttp::Pending;
using winhttp::remainingMs;
using winhttp::Request;

class Internet {
 public:
  explicit Internet(HINTERNET h) : h_(h) {}
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP keeps its messages in winhttp.dll rather than in the system table.
// The fallbacks serve where neither has them.
std::string errorText(DWORD code) {
  static HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  std::string text = winhttp ? win32::messageFrom(winhttp, code) : "";
  if (text.empty()) text = win32::messageFrom(nullptr, code);
  if (!text.empty()) return text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "An error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "The certificate authority is invalid or incorrect";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The certificate's host name is invalid";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The certificate's date is invalid";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
    default: return "network error " + std::to_string(code);
  }
}

std::string timedOut() { return errorText(ERROR_WINHTTP_TIMEOUT); }

// What the certificate check objected to, from the secure-failure flags.
std::string certificateProblem(DWORD flags) {
  static const std::pair<DWORD, const char*> kProblems[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "certificate not issued by a trusted authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "certificate issued for another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid certificate"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "certificate revocation check failed"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "secure channel error"},
  };
  std::string out;
  for (const auto& [flag, text] : kProblems) {
    if (!(flags & flag)) continue;
    out += out.empty() ? "" : ", ";
    out += text;
  }
  return out;
}

// A named proxy in WinHTTP's terms.
struct Proxy {
  std::wstring server;  // "host:port"
  std::wstring user;
  std::wstring password;
  std::string authorization;  // "Basic ..." when the proxy has credentials
};

Proxy inWinHttpTerms(const ProxyAddress& address) {
  return {win32::widen(address.host + ":" + address.port), win32::widen(address.user),
          win32::widen(address.password), address.authorization};
}

void configureSession(HINTERNET session) {
  // Windows 7 offers only TLS 1.0 unless asked; newer systems accept 1.3.
  DWORD modern = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  DWORD tls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &modern, sizeof modern)) {
    WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &tls12, sizeof tls12);
  }
}

// A session for one way of reaching servers: a named proxy, no proxy, or
// the system's setting. Null with *error set when WinHTTP refuses.
HINTERNET session(DWORD access, const std::wstring& proxy, DWORD* error) {
  static std::mutex mutex;
  static std::map<std::pair<DWORD, std::wstring>, HINTERNET> sessions;
  std::lock_guard<std::mutex> lock(mutex);
  auto key = std::make_pair(access, proxy);
  if (auto it = sessions.find(key); it != sessions.end()) return it->second;

  const wchar_t* name = access == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? proxy.c_str()
                                                                  : WINHTTP_NO_PROXY_NAME;
  HINTERNET h =
      WinHttpOpen(L"tavir-launcher", access, name, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!h && access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
    // Before Windows 8.1 only the machine-wide WinHTTP setting is at hand.
    h = WinHttpOpen(L"tavir-launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (!h) {
    *error = GetLastError();
    return nullptr;
  }
  configureSession(h);
  sessions.emplace(key, h);
  return h;
}

std::wstring queryText(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

// The length the answer announces, or -1 when it announces none (chunked
// or read to the connection's end).
long long announcedLength(HINTERNET request) {
  if (!queryText(request, WINHTTP_QUERY_TRANSFER_ENCODING).empty()) return -1;
  std::wstring text = queryText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (text.empty() || text.size() > 18) return -1;
  long long n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return -1;
    n = n * 10 + (c - L'0');
  }
  return n;
}

void addHeader(HINTERNET request, const char* name, const std::string& value) {
  if (value.empty()) return;
  std::wstring line = win32::widen(std::string(name) + ": " + value);
  WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
}

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;         // path and query, ready for the request line
  std::string authorization;  // "Basic ..." when the URL carries a user
};

bool crackTarget(const std::string& url, Target* out, DWORD* error) {
  std::wstring wide = win32::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength =
      parts.dwPasswordLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    *error = GetLastError();
    return false;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    *error = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return false;
  }
  auto part = [](const wchar_t* p, DWORD n) { return std::wstring_view(p ? p : L"", p ? n : 0); };
  out->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out->host = part(parts.lpszHostName, parts.dwHostNameLength);
  out->port = parts.nPort;
  std::wstring target(part(parts.lpszUrlPath, parts.dwUrlPathLength));
  target += part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty() || target[0] != L'/') target.insert(0, L"/");
  out->object = win32::widen(escapeTarget(win32::narrow(target)));
  if (parts.lpszUserName) {
    std::string user = win32::narrow(part(parts.lpszUserName, parts.dwUserNameLength));
    std::string password = win32::narrow(part(parts.lpszPassword, parts.dwPasswordLength));
    out->authorization = "Basic " + encodeBase64(percentDecode(user) + ":" + percentDecode(password));
  }
  return true;
}

// Runs one GET on an open request handle and hands its answer over.
class Exchange {
 public:
  Exchange(Request& request, const Proxy& proxy, Clock::time_point deadline,
           ExchangeReceiver& receiver, std::string* err)
      : request_(request.get()),
        pending_(request.pending()),
        proxy_(proxy),
        deadline_(deadline),
        receiver_(receiver),
        err_(err) {}

  HttpResult run() {
    // The deadline is kept by waiting no longer than it; WinHTTP's own
    // timeouts only bound the work it goes on with after a request is given
    // up, so they are set once, to the whole time left.
    int ms = std::max(remainingMs(deadline_), 1);  // 0 would mean no limit
    DWORD wait = static_cast<DWORD>(ms);
    WinHttpSetTimeouts(request_, ms, ms, ms, ms);
    WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    DWORD status = 0;
    bool proxyCredentialsGiven = false;
    for (int attempt = 1;; ++attempt) {
      if (DWORD error = step(WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0))) {
        return fail(error);
      }
      if (DWORD error = step(WinHttpReceiveResponse(request_, nullptr))) {
        // WinHTTP asks for a resend after some authentication exchanges.
        if (error != ERROR_WINHTTP_RESEND_REQUEST || attempt == 3) return fail(error);
        continue;
      }
      DWORD size = sizeof status;
      if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return fail(GetLastError());
      }
      // The CONNECT of an https request through a proxy carries no header
      // of ours; its credentials go in answer to the proxy's challenge.
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || proxy_.user.empty() || proxyCredentialsGiven) {
        break;
      }
      WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                            proxy_.user.c_str(), proxy_.password.c_str(), nullptr);
      proxyCredentialsGiven = true;
    }

    std::string location = win32::narrow(queryText(request_, WINHTTP_QUERY_LOCATION));
    if (!receiver_.onHead(static_cast<int>(status), location)) return HttpResult::Stopped;
    return readBody(announcedLength(request_));
  }

 private:
  // Waits for the step that `started` began; 0 when it succeeded.
  DWORD step(BOOL started) { return pending_.await(started, deadline_); }

  HttpResult readBody(long long length) {
    char* buffer = pending_.buffer.data();
    long long received = 0;
    // Under Wine a read waits until all it asked for has come, and asking
    // first how much has come caps a read at about 8 KiB; nextReadSize
    // chooses between the two, read by read.
    size_t want = 0;
    for (;;) {
      DWORD size = static_cast<DWORD>(want);
      if (size == 0) {
        if (DWORD error = step(WinHttpQueryDataAvailable(request_, nullptr))) return fail(error);
        size = std::min(pending_.bytes(), kReadBuffer);
        if (size == 0) break;
      }
      auto start = Clock::now();
      if (DWORD error = step(WinHttpReadData(request_, buffer, size, nullptr))) return fail(error);
      DWORD n = pending_.bytes();
      if (n == 0) break;
      received += n;
      if (!receiver_.onBody(buffer, n)) return HttpResult::Stopped;
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      want = nextReadSize(size, n, took, kReadBuffer);
    }
    if (length >= 0 && received < length) {
      *err_ = "the connection closed after " + std::to_string(received) + " of " +
              std::to_string(length) + " bytes";
      return HttpResult::Failed;
    }
    return HttpResult::Ok;
  }

  // Past the deadline every failure is the time-out, whatever WinHTTP made
  // of the handle being closed under it.
  HttpResult fail(DWORD error) {
    if (Clock::now() >= deadline_ || error == ERROR_WINHTTP_TIMEOUT) {
      *err_ = timedOut();
    } else {
      *err_ = errorText(error);
      DWORD certFlags = pending_.certificateFlags();
      if (error == ERROR_WINHTTP_SECURE_FAILURE && certFlags) {
        *err_ += " (" + certificateProblem(certFlags) + ")";
      }
    }
    return HttpResult::Failed;
  }

  HINTERNET request_;
  Pending& pending_;
  const Proxy& proxy_;
  Clock::time_point deadline_;
  ExchangeReceiver& receiver_;
  std::string* err_;
};

}  // namespace

// WinHTTP takes trust from the system's store alone.
void setHttpCaFileForTesting(const std::string&) {}

int httpRequestsHeldForTesting() { return winhttp::pendingsAlive(); }

HttpResult httpExchange(const HttpExchange& exchange, ExchangeReceiver& receiver,
                        std::string* err) {
  if (remainingMs(exchange.deadline) <= 0) {
    *err = timedOut();
    return HttpResult::Failed;
  }
  Target target;
  DWORD error = 0;
  if (!crackTarget(exchange.url, &target, &error)) {
    *err = errorText(error);
    return HttpResult::Failed;
  }

  // The portable layer's route as WinHTTP's access type.
  Proxy proxy;
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  if (exchange.route == ProxyRoute::Named) {
    ProxyAddress address;
    if (!parseProxy(exchange.proxy, &address, err)) return HttpResult::Failed;
    proxy = inWinHttpTerms(address);
    access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  } else if (exchange.route == ProxyRoute::System) {
    access = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
  }
  HINTERNET s = session(access, proxy.server, &error);
  if (!s) {
    *err = errorText(error);
    return HttpResult::Failed;
  }

  Internet connection(WinHttpConnect(s, target.host.c_str(), target.port, 0));
  if (!connection) {
    *err = errorText(GetLastError());
    return HttpResult::Failed;
  }
  // The target is escaped already; WinHTTP is told to leave it alone.
  DWORD flags = (target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  Request request(WinHttpOpenRequest(connection.get(), L"GET", target.object.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request || !request.attach()) {
    *err = errorText(GetLastError());
    return HttpResult::Failed;
  }
  // Redirects are the portable layer's to follow; cookies are not kept.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  // Basic credentials go with the first request, as a browser's would after
  // a first challenge; a plain http request through a proxy carries the
  // proxy's too.
  addHeader(request.get(), "Authorization", target.authorization);
  if (!target.secure) addHeader(request.get(), "Proxy-Authorization", proxy.authorization);
  return Exchange(request, proxy, exchange.deadline, receiver, err).run();
}

}  // namespace tavir
