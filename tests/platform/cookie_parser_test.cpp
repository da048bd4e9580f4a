/*
 * Checks ParseSetCookie and ParseCookieData against tables of header strings. Each case is
 * compared field by field in ExpectCookie with an expected record built from Expect's defaults.
 * Accepted cases fix trimming, the date forms that become the integer timestamps in the constants,
 * how max-age, domain and path values are checked, and which repeated attribute wins. Refused
 * cases fix empty names, control characters and the 4096-byte limit on name plus value.
 */
#include "platform/cookie_parser.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Fields follow the parsed cookie's order, so table entries can use positional braces and stop
// early. Any field left out stays unset or false, and ExpectCookie then requires the parser to
// have left it so.
struct Expect {
  std::string name = {};
  std::string value = {};
  std::optional<std::int64_t> expires = {};
  std::optional<std::int64_t> max_age = {};
  std::optional<std::string> domain = {};
  std::optional<std::string> path = {};
  bool secure = false;
  bool http_only = false;
};

// ASSERT_TRUE returns only from this helper, so a refused cookie ends that one case and the loop
// moves on to the next.
void ExpectCookie(const std::optional<ParsedCookie>& got, const Expect& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, want.name);
  EXPECT_EQ(got->value, want.value);
  EXPECT_EQ(got->expires, want.expires);
  EXPECT_EQ(got->max_age, want.max_age);
  EXPECT_EQ(got->domain, want.domain);
  EXPECT_EQ(got->path, want.path);
  EXPECT_EQ(got->secure, want.secure);
  EXPECT_EQ(got->http_only, want.http_only);
}

constexpr std::int64_t k2088 = 3742790400;  // Sun, 08 Aug 2088 08:00:00 GMT
constexpr std::int64_t k1994 = 784111777;   // Sun, 06 Nov 1994 08:49:37 GMT

TEST(ParseSetCookieTest, ReadsNameValueAndAttributes) {
  struct Case {
    std::string header;
    Expect want;
  };
  // Max-age must be all digits or a leading minus; an oversized value is capped at 2^53. Domain
  // loses its leading dot and is lowercased; an empty domain value is ignored, but a lone dot
  // gives an empty domain. Secure and HttpOnly count even when given a value. Unknown and empty
  // attributes are skipped, and an over-long path is dropped.
  const Case kCases[] = {
      {"a=1", {"a", "1"}},
      {"  sid =  x y  ; ", {"sid", "x y"}},
      {"a=", {"a", ""}},
      {"a=b=c; path=/", {"a", "b=c", {}, {}, {}, "/"}},
      {"a=\"q\"", {"a", "\"q\""}},
      // Every date form servers send, and the one the web layer writes.
      {"a=1; expires=Sun, 8-Aug-2088 8:0:0 GMT", {"a", "1", k2088}},
      {"a=1; Expires=Sun, 08 Aug 2088 08:00:00 GMT", {"a", "1", k2088}},
      {"a=1; expires=Sunday, 06-Nov-94 08:49:37 GMT", {"a", "1", k1994}},
      {"a=1; expires=Sun Nov  6 08:49:37 1994", {"a", "1", k1994}},
      {"a=1; expires=Fri, 1-Jan-1999 1:1:1 GMT", {"a", "1", 915152461}},
      {"a=1; expires=not a date", {"a", "1"}},
      {"a=1; max-age=60", {"a", "1", {}, 60}},
      {"a=1; Max-Age=0", {"a", "1", {}, 0}},
      {"a=1; max-age=-5", {"a", "1", {}, -5}},
      {"a=1; max-age=99999999999999999999999", {"a", "1", {}, std::int64_t{1} << 53}},
      {"a=1; max-age=1x", {"a", "1"}},
      {"a=1; max-age=+1", {"a", "1"}},
      {"a=1; max-age=", {"a", "1"}},
      {"a=1; domain=.Example.COM", {"a", "1", {}, {}, "example.com"}},
      {"a=1; domain=example.com", {"a", "1", {}, {}, "example.com"}},
      {"a=1; domain=.", {"a", "1", {}, {}, ""}},
      {"a=1; domain=", {"a", "1"}},
      {"a=1; domain=a.com; domain=", {"a", "1", {}, {}, "a.com"}},
      {"a=1; path=/x/y", {"a", "1", {}, {}, {}, "/x/y"}},
      // A later invalid path resets to the default path instead of being skipped.
      {"a=1; path=/x; path=y", {"a", "1"}},
      {"a=1; path=", {"a", "1"}},
      {"a=1; path=/x; path=/z", {"a", "1", {}, {}, {}, "/z"}},
      {"a=1; Secure; HTTPONLY", {"a", "1", {}, {}, {}, {}, true, true}},
      {"a=1; secure=no; httponly=0", {"a", "1", {}, {}, {}, {}, true, true}},
      {"a=1; SameSite=Lax; ; =x; unknown", {"a", "1"}},
      {"a=1; path=/" + std::string(1100, 'p'), {"a", "1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    ExpectCookie(ParseSetCookie(c.header), c.want);
  }
}

TEST(ParseSetCookieTest, RefusesBrokenCookies) {
  // Refused are a missing or blank name, a missing '=', a leading ';', and CR, LF, NUL or DEL
  // anywhere in the header. The long case has 4097 bytes of name and value, one over the limit.
  const std::string kCases[] = {
      "",
      "novalue",
      "=1",
      "  =1; path=/",
      ";a=1",
      "a=1\r\nX-Injected: 1",
      std::string("a\0b=1", 5),
      "a=\x7f",
      std::string(4000, 'n') + "=" + std::string(97, 'v'),
  };
  for (const std::string& header : kCases) {
    SCOPED_TRACE(header.substr(0, 40));
    EXPECT_FALSE(ParseSetCookie(header).has_value());
  }
  // Exactly 4096 bytes of name and value is still a cookie; a tab is no control character here.
  EXPECT_TRUE(ParseSetCookie(std::string(4000, 'n') + "=" + std::string(96, 'v')).has_value());
  EXPECT_TRUE(ParseSetCookie("a=x\ty").has_value());
}

TEST(ParseCookieDataTest, NamedDataIsValueThenAttributes) {
  struct Case {
    const char* name;
    const char* data;
    Expect want;
  };
  // With a name, the data is the value followed by attributes, and both are trimmed. With an empty
  // or blank name, the data is parsed as a whole Set-Cookie header.
  const Case kCases[] = {
      {"a", "1; expires=Sun, 8-Aug-2088 8:0:0 GMT; path=/", {"a", "1", k2088, {}, {}, "/"}},
      {"a",
       "1; expires=Sun, 8-Aug-2088 8:0:0 GMT; path=/; domain=.example.com",
       {"a", "1", k2088, {}, "example.com", "/"}},
      {"a",
       "delete; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/",
       {"a", "delete", 915152461, {}, {}, "/"}},
      {"a", "x=y", {"a", "x=y"}},
      {" a ", "  v  ", {"a", "v"}},
      {"a", "", {"a", ""}},
      // Without a name the data is read as a Set-Cookie value.
      {"", "b=2; path=/p", {"b", "2", {}, {}, {}, "/p"}},
      {"  ", "b=2", {"b", "2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " | " + c.data);
    ExpectCookie(ParseCookieData(c.name, c.data), c.want);
  }
}

TEST(ParseCookieDataTest, RefusesBrokenNamesAndData) {
  struct Case {
    std::string name;
    std::string data;
  };
  // Refused are a name with '=', ';' or a newline, and CR/LF in the data. A one-byte name with
  // 4096 bytes of value is 4097 in all, over the limit. With an empty name, data that has no '='
  // fails because it is then parsed as a header.
  const Case kCases[] = {
      {"a=b", "1"},
      {"a;b", "1"},
      {"a\nb", "1"},
      {"a", "1\r\n"},
      {"", "novalue"},
      {"", ""},
      {"a", std::string(4096, 'v')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + " | " + c.data.substr(0, 20));
    EXPECT_FALSE(ParseCookieData(c.name, c.data).has_value());
  }
}

}  // namespace
}  // namespace platform
