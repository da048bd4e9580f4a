/*
 * Table-driven checks of the cookie rule helpers: URL parsing into a secure flag, host and path,
 * domain and path matching, IP host detection, default paths, public suffixes and the limit
 * domain. Each row runs under SCOPED_TRACE, so a failure names its input. The tests share no state
 * and need no setup.
 */
#include "platform/cookie_rules.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Scheme and host match without regard to case, and the host comes back lowercased, but the path
// keeps its case. Port and user info are dropped, and an IPv6 host keeps its brackets. The path
// stops at the first '?' or '#', so '/A/b?x=/y#z' gives '/A/b', and an empty path becomes '/'.
TEST(ParseCookieUrlTest, TakesSchemeHostAndPath) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    const char* path;
  };
  const Case kCases[] = {
      {"http://example.com", false, "example.com", "/"},
      {"HTTPS://WWW.Example.com:8443/A/b?x=/y#z", true, "www.example.com", "/A/b"},
      {"http://user:pw@host.test/p", false, "host.test", "/p"},
      {"http://127.0.0.1:8080", false, "127.0.0.1", "/"},
      {"http://[::1]:80/x", false, "[::1]", "/x"},
      {"http://h?q", false, "h", "/"},
      {"http://h#f/g", false, "h", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto got = ParseCookieUrl(c.url);
    // ASSERT rather than EXPECT: a failed parse ends the test before got is dereferenced.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->secure, c.secure);
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->path, c.path);
  }
}

// Only http and https are accepted. A missing '//', an empty host, a space, ';' or '%' in the
// host, or a bracket form that is unclosed or holds no address all make the parse fail.
TEST(ParseCookieUrlTest, RefusesOtherSchemesAndBadHosts) {
  const char* kCases[] = {
      "",
      "example.com",
      "ftp://example.com/",
      "http:/x",
      "http://",
      "http://:80/",
      "http://a b/",
      "http://a;b/",
      "http://[::1/",
      "http://[zz]/",
      "http://a%2eb/",
      "file:///etc/passwd",
  };
  for (const char* url : kCases) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ParseCookieUrl(url).has_value());
  }
}

TEST(CookieRulesTest, DomainMatching) {
  struct Case {
    const char* host;
    const char* domain;
    bool match;
  };
  const Case kCases[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "www.example.com", false},
      {"example.com", "", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "0.0.1", false},
      {"127.0.0.1", "0.1", false},
      {"10.0.0.1", "1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + " ~ " + c.domain);
    EXPECT_EQ(DomainMatches(c.host, c.domain), c.match);
  }
}

// Short and hex forms such as '10.1' and '0x7f.1' count as IP hosts, and so does a bracketed IPv6
// literal. A name that only contains digits does not.
TEST(CookieRulesTest, IpHosts) {
  EXPECT_TRUE(IsIpHost("127.0.0.1"));
  EXPECT_TRUE(IsIpHost("[::1]"));
  EXPECT_TRUE(IsIpHost("10.1"));
  EXPECT_TRUE(IsIpHost("0x7f.1"));
  EXPECT_FALSE(IsIpHost("localhost"));
  EXPECT_FALSE(IsIpHost("1.example"));
  EXPECT_FALSE(IsIpHost("host1"));
}

// The default path is the request path up to, not including, its last '/'. It becomes '/' when
// that leaves nothing or when the path does not start with '/': '/a/b/c' gives '/a/b', '/a/' gives
// '/a', and '/a' gives '/'.
TEST(CookieRulesTest, DefaultPathAndPathMatching) {
  struct DefaultCase {
    const char* request;
    const char* path;
  };
  const DefaultCase kDefaults[] = {
      {"/", "/"}, {"/a", "/"}, {"/a/", "/a"}, {"/a/b/c", "/a/b"}, {"", "/"}, {"x/y", "/"},
  };
  for (const DefaultCase& c : kDefaults) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(DefaultPath(c.request), c.path);
  }

  struct MatchCase {
    const char* request;
    const char* cookie;
    bool match;
  };
  // A cookie path matches when it equals the request path, or is a prefix of it that ends in '/'
  // or is followed by '/'. So '/a' matches '/a/b' but not '/ab'. Matching is case-sensitive, so
  // '/A' does not match '/a'.
  const MatchCase kMatches[] = {
      {"/", "/", true},     {"/a/b", "/", true},   {"/a", "/a", true},
      {"/a/b", "/a", true}, {"/a/b", "/a/", true}, {"/ab", "/a", false},
      {"/a", "/a/", false}, {"/", "/a", false},    {"/A", "/a", false},
  };
  for (const MatchCase& c : kMatches) {
    SCOPED_TRACE(std::string(c.request) + " ~ " + c.cookie);
    EXPECT_EQ(PathMatches(c.request, c.cookie), c.match);
  }
}

TEST(CookieRulesTest, PublicSuffixesAndLimitDomains) {
  EXPECT_TRUE(IsPublicSuffix("com"));
  EXPECT_TRUE(IsPublicSuffix("co.uk"));
  EXPECT_TRUE(IsPublicSuffix("localhost"));  // unlisted top-level names count as suffixes
  EXPECT_FALSE(IsPublicSuffix("example.com"));
  EXPECT_FALSE(IsPublicSuffix("example.co.uk"));

  // LimitDomain keeps the public suffix plus one more label, so 'a.b.example.co.uk' gives
  // 'example.co.uk'. A host that is itself a suffix, or an IP address, comes back unchanged.
  EXPECT_EQ(LimitDomain("a.b.example.co.uk"), "example.co.uk");
  EXPECT_EQ(LimitDomain("example.com"), "example.com");
  EXPECT_EQ(LimitDomain("localhost"), "localhost");
  EXPECT_EQ(LimitDomain("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace platform
