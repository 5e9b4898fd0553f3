// URL parsing, reference resolution (redirects), request targets and
// password redaction.
#include "url.h"

#include <gtest/gtest.h>

#include <string>

namespace tavir::test {
namespace {

TEST(ParseUrl, SplitsEveryPart) {
  Url u;
  // ASSERT rather than EXPECT, since every check below would read an unfilled Url if parsing
  // failed.
  ASSERT_TRUE(parseUrl("HTTPS://user:pw@Example.COM:8443/a/b.mpq?x=1&y#frag", &u));
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.userinfo, "user:pw");
  EXPECT_EQ(u.host, "Example.COM");
  // The test expects host to keep the text's case while hostName() lower-cases it, and the scheme
  // to be lower-cased outright.
  EXPECT_EQ(u.hostName(), "example.com");
  EXPECT_EQ(u.port, "8443");
  EXPECT_EQ(u.portNumber(), 8443);
  EXPECT_EQ(u.path, "/a/b.mpq");
  EXPECT_TRUE(u.hasQuery);
  EXPECT_EQ(u.query, "x=1&y");
  // str() is expected to keep userinfo, the host as written, port and query, but to drop the
  // fragment.
  EXPECT_EQ(u.str(), "https://user:pw@Example.COM:8443/a/b.mpq?x=1&y");
}

TEST(ParseUrl, HostsPortsAndQueries) {
  struct Case {
    const char* text;
    const char* hostName;
    int port;
    const char* path;
    bool hasQuery;
  };
  // The expected port numbers: 80 for http and 443 for https when the port is absent or empty, 0
  // for a scheme with no known default such as ftp, and -1 when the port is out of range (99999)
  // or not all digits ("8o"). Bracketed IPv6 hosts come back without brackets and lower-cased, and
  // in "a@b@h" the userinfo runs to the last "@", leaving host h.
  const Case cases[] = {
      {"http://h", "h", 80, "", false},
      {"https://h/", "h", 443, "/", false},
      {"http://h:/x", "h", 80, "/x", false},  // an empty port is the default
      {"ftp://h/x", "h", 0, "/x", false},
      {"http://[::1]:8080/x", "::1", 8080, "/x", false},
      {"http://[2001:DB8::1]/x", "2001:db8::1", 80, "/x", false},
      {"http://h:99999/", "h", -1, "/", false},
      {"http://h:8o/", "h", -1, "/", false},
      {"http://h?", "h", 80, "", true},  // an empty query still counts
      {"http://a@b@h/x", "h", 80, "/x", false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's text, since all cases share one test body.
    SCOPED_TRACE(c.text);
    Url u;
    ASSERT_TRUE(parseUrl(c.text, &u));
    EXPECT_EQ(u.hostName(), c.hostName);
    EXPECT_EQ(u.portNumber(), c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.hasQuery, c.hasQuery);
  }
}

TEST(ParseUrl, RefusesTextWithoutScheme) {
  // None of these starts with a scheme followed by ":": empty text, a network-path reference, a
  // bare path, a relative path, a scheme beginning with a digit, and an empty scheme.
  for (const char* text : {"", "//host/x", "/x", "x/y", "1http://h/", ":x"}) {
    SCOPED_TRACE(text);
    Url u;
    EXPECT_FALSE(parseUrl(text, &u));
  }
}

// The reference resolution examples of RFC 3986, section 5.4, with the
// fragments dropped since a request never carries one.
TEST(ResolveUrl, FollowsRfc3986Examples) {
  struct Case {
    const char* ref;
    const char* expected;
  };
  // Traced against the base below: "../g" merges to /b/c/../g, and dropping ".." with the segment
  // before it leaves /b/g. Surplus ".." at the root are discarded, so "../../../../g" still gives
  // /g. The last case keeps "/./" because dot segments are removed from the path only, never from
  // the query.
  const Case cases[] = {
      {"g:h", "g:h"},
      {"https://other:8443/x/../y?z", "https://other:8443/y?z"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"//g/x/./y", "http://g/x/y"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
  };
  Url base;
  ASSERT_TRUE(parseUrl("http://a/b/c/d;p?q", &base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    Url out;
    ASSERT_TRUE(resolveUrl(base, c.ref, &out));
    // Since str() omits fragments, "#s" and "" both come back as the base itself.
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(ResolveUrl, KeepsOrReplacesAuthority) {
  struct Case {
    const char* base;
    const char* ref;
    const char* expected;
  };
  // The last two cases show that a new authority or scheme brings no port or userinfo from the
  // base.
  const Case cases[] = {
      // A base with no path: a relative reference goes under "/".
      {"http://h", "x", "http://h/x"},
      {"http://h?q", "?r", "http://h?r"},
      // Port and user stay with the host they belong to.
      {"http://u:p@h:81/a/b", "c", "http://u:p@h:81/a/c"},
      {"http://u:p@h:81/a/b", "//k/c", "http://k/c"},
      {"http://h:81/a/b", "https://k/c", "https://k/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
    Url base, out;
    ASSERT_TRUE(parseUrl(c.base, &base));
    ASSERT_TRUE(resolveUrl(base, c.ref, &out));
    EXPECT_EQ(out.str(), c.expected);
  }
}

// A relative reference needs the base's scheme and host, but an absolute one draws nothing from
// the base, so it resolves even against a base that parseUrl refused.
TEST(ResolveUrl, RelativeReferenceNeedsAbsoluteBase) {
  Url base, out;
  EXPECT_FALSE(parseUrl("/only/a/path", &base));
  EXPECT_FALSE(resolveUrl(base, "x", &out));
  ASSERT_TRUE(resolveUrl(base, "http://h/x", &out));
  EXPECT_EQ(out.str(), "http://h/x");
}

TEST(EscapeTarget, EncodesOnlyWhatCannotStandInARequestLine) {
  std::string printable;
  // Every character from '!' through '~', which is all printable ASCII but space; the test
  // requires each of them, "%", "?" and "#" included, to pass through untouched.
  for (char c = '!'; c <= '~'; ++c) printable += c;
  struct Case {
    const char* what;
    std::string target;
    std::string expected;
  };
  // "%2F" stays as written, so existing escapes are not encoded again. The NUL case needs the
  // explicit length 4, since building a std::string from a bare char pointer would stop at the
  // NUL. Bytes from 0x80 up are encoded one at a time in upper-case hex.
  const Case cases[] = {
      {"plain", "/a/b.mpq?x=1&y=%2F", "/a/b.mpq?x=1&y=%2F"},
      {"every printable ASCII character", printable, printable},
      {"space, controls and DEL", "/a b\t\x7f", "/a%20b%09%7F"},
      {"a NUL byte", std::string("/a\0b", 4), "/a%00b"},
      {"UTF-8, upper-case hex", "/\xC3\xA9t\xC3\xA9?q=\xFF", "/%C3%A9t%C3%A9?q=%FF"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escapeTarget(c.target), c.expected);
  }
}

TEST(RedactPassword, PasswordNeverLeftInText) {
  struct Case {
    const char* text;
    const char* url;
    const char* expected;
  };
  // Each occurrence of the password in the text becomes "xxxxx". In the third case the password
  // "xxxxxy" holds the replacement, and both copies still end as "xxxxx", so replaced text is not
  // matched again. An encoded password is hidden in both its encoded and its decoded form.
  const Case cases[] = {
      {"Get \"http://bob:s3cret@h/x\": refused", "http://bob:s3cret@h/x",
       "Get \"http://bob:xxxxx@h/x\": refused"},
      // Every occurrence, including a password that holds "@" and ":".
      {"a p@ss:w b p@ss:w", "http://u:p@ss:w@h/", "a xxxxx b xxxxx"},
      // A password that contains the replacement itself.
      {"xxxxxy xxxxxy", "http://u:xxxxxy@h/", "xxxxx xxxxx"},
      // Percent-encoded in the URL, decoded in the text.
      {"sent p@ss:w as p%40ss%3Aw", "http://u:p%40ss%3Aw@h/", "sent xxxxx as xxxxx"},
      // Nothing to hide: no userinfo, a user alone, an empty password.
      {"http://h/x failed", "http://h/x", "http://h/x failed"},
      {"http://bob@h/x failed", "http://bob@h/x", "http://bob@h/x failed"},
      {"http://bob:@h/x failed", "http://bob:@h/x", "http://bob:@h/x failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redactPassword(c.text, c.url), c.expected);
  }
}

}  // namespace
}  // namespace tavir::test
