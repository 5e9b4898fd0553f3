// Picks the way to a server from the standard environment variables, and
// reads a proxy's address.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "url.h"

namespace tavir {

using EnvLookup = std::function<std::string(const char* name)>;

// The value of the environment variable, or "" when it is unset.
std::string getEnv(const char* name);

// HTTP_PROXY (or http_proxy) for http URLs, HTTPS_PROXY (or https_proxy) for
// https ones, the upper-case name first; "" for a direct connection. NO_PROXY
// (or no_proxy) lists hosts to reach directly: "*", host names (matching
// their subdomains too, with or without a leading "."), IP addresses, each
// with an optional ":port". Loopback hosts are always reached directly.
std::string proxyForUrl(const Url& url, const EnvLookup& env = getEnv);

enum class ProxyRoute {
  Direct,  // straight to the server
  Named,   // through the proxy a variable names
  System,  // as the platform's own proxy setting says; direct where it has none
};

struct ProxyChoice {
  ProxyRoute route = ProxyRoute::Direct;
  std::string proxy;  // Named: the variable's value as written; "" otherwise
};

// Named for the proxy proxyForUrl picks, if any. Where no proxy variable is
// set at all (an empty one counts as unset), System for http and https URLs,
// but for the hosts a variable's proxy would not be used for either
// (loopback ones, those in NO_PROXY). Direct otherwise, also when only the
// other scheme's variable is set.
ProxyChoice chooseProxy(const Url& url, const EnvLookup& env = getEnv);

// A proxy variable may be written without a scheme ("user:pw@host:3128");
// read as a URL it would take "user" for one. Such text gets "http://" in
// front; text with "://" in it is returned as it is.
std::string proxyAsUrl(std::string_view proxy);

struct ProxyAddress {
  std::string host;  // as written; IPv6 literals keep their brackets
  std::string port;  // as written, unchecked; "1080" when none is
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded; "" when none is written
  // "Basic ..." for the Proxy-Authorization header when the address carries
  // credentials ("user@", "user:password@", even ":password@"); "" otherwise.
  std::string authorization;
};

// Reads an http proxy's address, "[http://][user[:password]@]host[:port]",
// with or without its scheme (see proxyAsUrl); any path is ignored. A proxy
// written without a port is on 1080, as for curl. False, with *err set, for
// an address without a host or with another scheme than http.
bool parseProxy(std::string_view text, ProxyAddress* out, std::string* err);

}  // namespace tavir
