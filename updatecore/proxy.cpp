/*
 * Decides how a request reaches its server from proxy environment variables, read through an
 * EnvLookup callable rather than from the process environment directly. proxyForUrl picks the
 * scheme's variable and drops it for loopback or NO_PROXY hosts. chooseProxy builds on proxyForUrl
 * to tell named, system and direct routes apart. parseProxy turns a named proxy's text into host,
 * port and Basic credentials, putting a scheme in front first through proxyAsUrl.
 */
#include "proxy.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace tavir {
namespace {

// An empty upper-case value counts as unset, so the lower-case name is tried next.
std::string firstSet(const EnvLookup& env, const char* upper, const char* lower) {
  std::string v = env(upper);
  return v.empty() ? env(lower) : v;
}

// NO_PROXY elements are compared after trimming surrounding whitespace and lowering case, so "
// Example.COM " becomes "example.com".
std::string trimLower(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The size check needs at least one character before ".localhost", so the bare ".localhost" does
// not count as loopback.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 ||
         (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0);
}

// One NO_PROXY element against the request's host and port.
bool bypasses(std::string rule, const std::string& host, int port) {
  if (rule == "*") return true;
  int rulePort = 0;
  if (!rule.empty() && rule.front() == '[') {
    // A bracketed IPv6 address, "[addr]" or "[addr]:port".
    size_t close = rule.find(']');
    if (close != std::string::npos &&
        (close + 1 == rule.size() || rule[close + 1] == ':')) {
      // The port starts after "]:", so "[::1]:8080" gives port 8080 and the address "::1".
      if (close + 1 < rule.size()) rulePort = std::atoi(rule.c_str() + close + 2);
      rule = rule.substr(1, close - 1);
    }
  } else if (size_t colon = rule.rfind(':');
             colon != std::string::npos && rule.find(':') == colon) {
    // Only a rule with exactly one colon carries a port, so a bare IPv6 address such as "::1" is
    // left whole.
    rulePort = std::atoi(rule.c_str() + colon + 1);
    rule.erase(colon);
  }
  // A rulePort of 0 means no port was given, and the rule then holds for every port; atoi also
  // gives 0 for text that is no number.
  if (rulePort != 0 && rulePort != port) return false;
  // This makes ".example.com" and "example.com" match the same hosts.
  if (!rule.empty() && rule.front() == '.') rule.erase(0, 1);
  if (rule.empty()) return false;
  if (host == rule) return true;
  // The suffix must start on a label boundary, so rule "example.com" matches "a.example.com" but
  // not "badexample.com".
  return host.size() > rule.size() &&
         host.compare(host.size() - rule.size(), rule.size(), rule) == 0 &&
         host[host.size() - rule.size() - 1] == '.';
}

// Hosts reached directly even where a proxy variable applies: loopback ones,
// and those NO_PROXY lists.
bool reachedDirectly(const Url& url, const EnvLookup& env) {
  std::string host = url.hostName();
  if (isLoopback(host)) return true;
  std::string noProxy = firstSet(env, "NO_PROXY", "no_proxy");
  int port = url.portNumber();
  size_t start = 0;
  // Using <= checks the last element too. An empty NO_PROXY or a trailing comma yields an empty
  // element, which bypasses rejects.
  while (start <= noProxy.size()) {
    size_t comma = noProxy.find(',', start);
    if (comma == std::string::npos) comma = noProxy.size();
    if (bypasses(trimLower(std::string_view(noProxy).substr(start, comma - start)), host, port)) {
      return true;
    }
    start = comma + 1;
  }
  return false;
}

}  // namespace

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string proxyForUrl(const Url& url, const EnvLookup& env) {
  std::string proxy;
  if (url.scheme == "http") {
    proxy = firstSet(env, "HTTP_PROXY", "http_proxy");
  } else if (url.scheme == "https") {
    proxy = firstSet(env, "HTTPS_PROXY", "https_proxy");
  }
  // Loopback and NO_PROXY hosts get "" even when the scheme's variable is set.
  if (proxy.empty() || reachedDirectly(url, env)) return "";
  return proxy;
}

ProxyChoice chooseProxy(const Url& url, const EnvLookup& env) {
  if (std::string proxy = proxyForUrl(url, env); !proxy.empty()) {
    return {ProxyRoute::Named, proxy};
  }
  // Reaching this point with any proxy variable set means it was not used for this URL, either
  // because it belongs to the other scheme or because the host is bypassed. The route is then
  // Direct, not the platform's setting.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
    if (!env(name).empty()) return {ProxyRoute::Direct, ""};
  }
  bool proxiedScheme = url.scheme == "http" || url.scheme == "https";
  if (!proxiedScheme || reachedDirectly(url, env)) return {ProxyRoute::Direct, ""};
  return {ProxyRoute::System, ""};
}

std::string proxyAsUrl(std::string_view proxy) {
  std::string text(proxy);
  return text.find("://") == std::string::npos ? "http://" + text : text;
}

bool parseProxy(std::string_view text, ProxyAddress* out, std::string* err) {
  Url url;
  if (!parseUrl(proxyAsUrl(text), &url) || url.host.empty()) {
    *err = "invalid proxy address";
    return false;
  }
  if (url.scheme != "http") {
    *err = "unsupported proxy scheme \"" + url.scheme + "\"";
    return false;
  }
  *out = ProxyAddress{};
  out->host = url.host;
  out->port = url.port.empty() ? "1080" : url.port;
  if (!url.userinfo.empty()) {
    // Everything before the first colon is the user and the rest is the password, so a password
    // may itself hold colons. With no colon, the whole userinfo is the user.
    size_t colon = url.userinfo.find(':');
    out->user = percentDecode(url.userinfo.substr(0, colon));
    if (colon != std::string::npos) out->password = percentDecode(url.userinfo.substr(colon + 1));
    // The encoded text is always user:password, so a user with no password encodes "user:".
    out->authorization = "Basic " + encodeBase64(out->user + ":" + out->password);
  }
  return true;
}

}  // namespace tavir
