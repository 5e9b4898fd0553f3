// Picks the proxy for a request from the standard environment variables.
#pragma once

#include <functional>
#include <string>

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

}  // namespace tavir
