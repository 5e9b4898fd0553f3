// Choice of proxy from the standard environment variables, and proxy
// addresses.
#include "proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavir::test {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup lookIn(const Env& env) {
  return [&env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

std::string proxyFor(const std::string& url, const Env& env) {
  Url u;
  EXPECT_TRUE(parseUrl(url, &u)) << url;
  return proxyForUrl(u, lookIn(env));
}

// "direct", "system" or "named <proxy>"; a proxy wrongly given with the
// first two shows after them.
std::string routeFor(const std::string& url, const Env& env) {
  Url u;
  EXPECT_TRUE(parseUrl(url, &u)) << url;
  ProxyChoice choice = chooseProxy(u, lookIn(env));
  switch (choice.route) {
    case ProxyRoute::Direct: return "direct" + choice.proxy;
    case ProxyRoute::System: return "system" + choice.proxy;
    case ProxyRoute::Named: return "named " + choice.proxy;
  }
  return "?";
}

TEST(ProxyForUrl, PicksTheVariableOfTheScheme) {
  struct Case {
    const char* what;
    const char* url;
    Env env;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing set", "http://h/", {}, ""},
      {"http", "http://h/", {{"HTTP_PROXY", "http://p:3128"}}, "http://p:3128"},
      {"http, lower case", "http://h/", {{"http_proxy", "http://p:3128"}}, "http://p:3128"},
      {"upper case wins", "http://h/",
       {{"HTTP_PROXY", "http://upper"}, {"http_proxy", "http://lower"}}, "http://upper"},
      {"https", "https://h/", {{"HTTPS_PROXY", "http://s"}}, "http://s"},
      {"https, lower case", "https://h/", {{"https_proxy", "http://s"}}, "http://s"},
      {"https upper case wins", "https://h/",
       {{"HTTPS_PROXY", "http://upper"}, {"https_proxy", "http://lower"}}, "http://upper"},
      {"https ignores HTTP_PROXY", "https://h/", {{"HTTP_PROXY", "http://p"}}, ""},
      {"http ignores HTTPS_PROXY", "http://h/", {{"HTTPS_PROXY", "http://s"}}, ""},
      {"both set", "https://h/", {{"HTTP_PROXY", "http://p"}, {"HTTPS_PROXY", "http://s"}},
       "http://s"},
      {"other scheme", "ftp://h/", {{"HTTP_PROXY", "http://p"}, {"HTTPS_PROXY", "http://s"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(proxyFor(c.url, c.env), c.expected);
  }
}

TEST(ProxyForUrl, NoProxyListsHostsReachedDirectly) {
  struct Case {
    const char* noProxy;
    const char* url;
    bool direct;
  };
  const Case cases[] = {
      {"*", "http://anything.net/", true},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://EXAMPLE.com/", true},
      {"EXAMPLE.COM", "http://example.com/", true},
      {"example.com", "http://cdn.example.com/", true},
      {".example.com", "http://cdn.example.com/", true},
      {".example.com", "http://example.com/", true},
      {"example.com", "http://notexample.com/", false},
      {".example.com", "http://notexample.com/", false},
      {"example.com", "http://example.com.evil.net/", false},
      {"cdn.example.com", "http://example.com/", false},
      {"other.org, example.com ", "http://example.com/", true},
      {"other.org,,example.com", "http://example.com/", true},
      {"other.org", "http://example.com/", false},
      {"", "http://example.com/", false},
      {",", "http://example.com/", false},
      {".", "http://example.com/", false},
      // With a port, only that port goes direct; the default port counts.
      {"example.com:8080", "http://example.com:8080/", true},
      {"example.com:8080", "http://example.com/", false},
      {"example.com:80", "http://example.com/", true},
      {"example.com:443", "https://example.com/", true},
      // IP addresses.
      {"10.1.2.3", "http://10.1.2.3/", true},
      {"10.1.2.3", "http://10.1.2.4/", false},
      {"10.1.2.3:81", "http://10.1.2.3:81/", true},
      {"2001:db8::1", "http://[2001:db8::1]/", true},
      {"[2001:db8::1]", "http://[2001:db8::1]/", true},
      {"2001:db8::1", "http://[2001:db8::2]/", false},
      {"[2001:db8::1]:8080", "http://[2001:db8::1]:8080/", true},
      {"[2001:db8::1]:8080", "http://[2001:db8::1]/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.url);
    EXPECT_EQ(proxyFor(c.url, {{"HTTP_PROXY", "http://p"}, {"HTTPS_PROXY", "http://p"},
                               {"NO_PROXY", c.noProxy}}),
              c.direct ? "" : "http://p");
  }
}

TEST(ProxyForUrl, NoProxyUpperCaseWins) {
  EXPECT_EQ(proxyFor("http://a.com/", {{"HTTP_PROXY", "http://p"}, {"no_proxy", "a.com"}}), "");
  EXPECT_EQ(proxyFor("http://a.com/", {{"HTTP_PROXY", "http://p"},
                                       {"NO_PROXY", "b.com"},
                                       {"no_proxy", "a.com"}}),
            "http://p");
}

TEST(ProxyForUrl, LoopbackIsAlwaysDirect) {
  const Env env = {{"HTTP_PROXY", "http://p"}, {"HTTPS_PROXY", "http://p"}};
  for (const char* url : {"http://localhost:8090/manifest.json", "http://LOCALHOST/",
                          "http://127.0.0.1/", "http://127.1.2.3:99/", "https://[::1]/",
                          "http://a.localhost/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(proxyFor(url, env), "");
  }
  for (const char* url : {"http://localhost.example.com/", "http://128.0.0.1/",
                          "http://mylocalhost/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(proxyFor(url, env), "http://p");
  }
}

// Where no proxy variable is set at all the system's setting decides, but
// not for the hosts a variable would not be used for either.
TEST(ChooseProxy, VariablesFirstThenTheSystemsSetting) {
  struct Case {
    const char* what;
    const char* url;
    Env env;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing set", "http://update.example/", {}, "system"},
      {"nothing set, https", "https://update.example/", {}, "system"},
      {"set but empty", "http://update.example/", {{"HTTP_PROXY", ""}, {"https_proxy", ""}},
       "system"},
      {"HTTP_PROXY", "http://update.example/", {{"HTTP_PROXY", "user:pw@p:3128"}},
       "named user:pw@p:3128"},
      {"https_proxy", "https://update.example/", {{"https_proxy", "http://p"}}, "named http://p"},
      {"only the other scheme's", "https://update.example/", {{"HTTP_PROXY", "http://p"}},
       "direct"},
      {"only the other scheme's, lower case", "http://update.example/",
       {{"https_proxy", "http://p"}}, "direct"},
      {"NO_PROXY covers the host", "http://update.example/",
       {{"HTTP_PROXY", "http://p"}, {"NO_PROXY", ".example"}}, "direct"},
      {"NO_PROXY covers the host, nothing else set", "http://update.example/",
       {{"NO_PROXY", "update.example"}}, "direct"},
      {"no_proxy covers the host, nothing else set", "https://update.example/",
       {{"no_proxy", "*"}}, "direct"},
      {"NO_PROXY names another port", "http://update.example/",
       {{"NO_PROXY", "update.example:8080"}}, "system"},
      {"NO_PROXY names another host", "http://update.example/", {{"NO_PROXY", "other.example"}},
       "system"},
      {"loopback, nothing set", "http://127.0.0.1:8090/", {}, "direct"},
      {"loopback by name, nothing set", "http://localhost/", {}, "direct"},
      {"loopback, HTTP_PROXY", "http://[::1]/", {{"HTTP_PROXY", "http://p"}}, "direct"},
      {"other scheme, nothing set", "ftp://update.example/", {}, "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(routeFor(c.url, c.env), c.expected);
  }
}

TEST(ParseProxy, ReadsHostPortAndCredentials) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    const char* user;
    const char* password;
    const char* authorization;
  };
  const Case cases[] = {
      {"p.example:3128", "p.example", "3128", "", "", ""},
      {"http://p.example:3128", "p.example", "3128", "", "", ""},
      {"HTTP://p.example:3128/ignored", "p.example", "3128", "", "", ""},
      // Without a port, 1080.
      {"p.example", "p.example", "1080", "", "", ""},
      {"http://p.example", "p.example", "1080", "", "", ""},
      {"p.example:", "p.example", "1080", "", "", ""},
      {"[2001:db8::1]:3128", "[2001:db8::1]", "3128", "", "", ""},
      {"[2001:db8::1]", "[2001:db8::1]", "1080", "", "", ""},
      // The port is taken as written, unchecked: the platform refuses a bad
      // one when it connects.
      {"p.example:notaport", "p.example", "notaport", "", "", ""},
      // Credentials, percent-decoded; any of them makes an authorization.
      {"user:pw@p.example:3128", "p.example", "3128", "user", "pw", "Basic dXNlcjpwdw=="},
      {"http://us%40er:p%3Aw%25@p.example", "p.example", "1080", "us@er", "p:w%",
       "Basic dXNAZXI6cDp3JQ=="},
      {"a@b:c@p.example", "p.example", "1080", "a@b", "c", "Basic YUBiOmM="},
      {"user@p.example", "p.example", "1080", "user", "", "Basic dXNlcjo="},
      {":pw@p.example", "p.example", "1080", "", "pw", "Basic OnB3"},
      {"@p.example", "p.example", "1080", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProxyAddress address;
    std::string err;
    ASSERT_TRUE(parseProxy(c.text, &address, &err)) << err;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.user, c.user);
    EXPECT_EQ(address.password, c.password);
    EXPECT_EQ(address.authorization, c.authorization);
  }
}

TEST(ParseProxy, RefusesAddressesWithoutHostOrHttp) {
  struct Case {
    const char* text;
    const char* err;
  };
  const Case cases[] = {
      {"", "invalid proxy address"},
      {":3128", "invalid proxy address"},
      {"user:pw@", "invalid proxy address"},
      {"http://", "invalid proxy address"},
      {"://p.example", "invalid proxy address"},
      {"socks5://", "invalid proxy address"},  // the host is asked for first
      {"socks5://p.example:1080", "unsupported proxy scheme \"socks5\""},
      {"HTTPS://p.example", "unsupported proxy scheme \"https\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProxyAddress address;
    std::string err;
    EXPECT_FALSE(parseProxy(c.text, &address, &err));
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace tavir::test
