#include "web/cookie_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cookie_store.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_tls.h"
#include "web/http_request.h"

namespace web {
namespace {

// ---------------------------------------------------------------------------------------------
// DateTime and CookieExpiryText

struct DateCase {
  double serial;
  int year, month, day, day_of_week, hour, minute, second;
  const char* text;
};

const DateCase kDateCases[] = {
    {0, 1899, 12, 30, 7, 0, 0, 0, "Sat, 30-Dec-1899 0:0:0 GMT"},
    {36161.04237268519, 1999, 1, 1, 6, 1, 1, 1, "Fri, 1-Jan-1999 1:1:1 GMT"},
    {68888.33333333333, 2088, 8, 8, 1, 8, 0, 0, "Sun, 8-Aug-2088 8:0:0 GMT"},
    {45651.57326388889, 2024, 12, 25, 4, 13, 45, 30, "Wed, 25-Dec-2024 13:45:30 GMT"},
    {0.5, 1899, 12, 30, 7, 12, 0, 0, "Sat, 30-Dec-1899 12:0:0 GMT"},
    // Leap days, and 1900, which has none.
    {36585, 2000, 2, 29, 3, 0, 0, 0, "Tue, 29-Feb-2000 0:0:0 GMT"},
    {45351.99998842592, 2024, 2, 29, 5, 23, 59, 59, "Thu, 29-Feb-2024 23:59:59 GMT"},
    {60, 1900, 2, 28, 4, 0, 0, 0, "Wed, 28-Feb-1900 0:0:0 GMT"},
    {61, 1900, 3, 1, 5, 0, 0, 0, "Thu, 1-Mar-1900 0:0:0 GMT"},
    // Before 1899-12-30: the whole part is the day, the fraction the time from its start.
    {-1, 1899, 12, 29, 6, 0, 0, 0, "Fri, 29-Dec-1899 0:0:0 GMT"},
    {-1.25, 1899, 12, 29, 6, 6, 0, 0, "Fri, 29-Dec-1899 6:0:0 GMT"},
    {-698.75, 1898, 1, 31, 2, 18, 0, 0, "Mon, 31-Jan-1898 18:0:0 GMT"},
    {-36522, 1800, 1, 1, 4, 0, 0, 0, "Wed, 1-Jan-1800 0:0:0 GMT"},
    {-109512.5, 1600, 2, 29, 3, 12, 0, 0, "Tue, 29-Feb-1600 12:0:0 GMT"},
    // Both ends of the range.
    {-657434, 100, 1, 1, 6, 0, 0, 0, "Fri, 1-Jan-100 0:0:0 GMT"},
    {2958465, 9999, 12, 31, 6, 0, 0, 0, "Fri, 31-Dec-9999 0:0:0 GMT"},
};

// Values that are not whole seconds or lie outside the range: their parts are those of the
// nearest second of the clamped value.
struct RoundCase {
  double serial;
  double same_as;  // a serial of whole parts that must give the same parts and text
};

const RoundCase kRoundCases[] = {
    {-0.5, 0.5},                   // -0.5 and 0.5 are the same noon
    {-0.25, 0.25},                 //
    {0.4 / 86400, 0},              // 0.4 s rounds down
    {59.6 / 86400, 60.0 / 86400},  // 59.6 s carries into the minute
    {1 - 0.2 / 86400, 1},          // 23:59:59.8 carries into the next day
    {-1.99999999, 0},              // 1899-12-29 23:59:59.999 is the 30th
    {2958464.999999999, 2958465},  // carries up to the last day
    {2958465.5, 2958465},          // above the range
    {3e6, 2958465},                //
    {1e300, 2958465},              //
    {std::numeric_limits<double>::infinity(), 2958465},
    {-657434.5, -657434},  // below the range
    {-1e7, -657434},       //
    {-std::numeric_limits<double>::infinity(), -657434},
    {std::numeric_limits<double>::quiet_NaN(), 0},  // NaN reads as no date
};

void ExpectSameParts(DateTime a, DateTime b) {
  EXPECT_EQ(a.Year(), b.Year());
  EXPECT_EQ(a.Month(), b.Month());
  EXPECT_EQ(a.Day(), b.Day());
  EXPECT_EQ(a.DayOfWeek(), b.DayOfWeek());
  EXPECT_EQ(a.Hour(), b.Hour());
  EXPECT_EQ(a.Minute(), b.Minute());
  EXPECT_EQ(a.Second(), b.Second());
  EXPECT_EQ(CookieExpiryText(a), CookieExpiryText(b));
}

TEST(DateTimeTest, PartsTextAndFromPartsAgree) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(c.text);
    const DateTime when(c.serial);
    EXPECT_EQ(when.Year(), c.year);
    EXPECT_EQ(when.Month(), c.month);
    EXPECT_EQ(when.Day(), c.day);
    EXPECT_EQ(when.DayOfWeek(), c.day_of_week);
    EXPECT_EQ(when.Hour(), c.hour);
    EXPECT_EQ(when.Minute(), c.minute);
    EXPECT_EQ(when.Second(), c.second);
    EXPECT_EQ(CookieExpiryText(when), c.text);

    const DateTime made = DateTime::FromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_NEAR(made.Serial(), c.serial, 1e-9 * std::max(1.0, std::fabs(c.serial)));
    EXPECT_EQ(CookieExpiryText(made), c.text);
  }
}

TEST(DateTimeTest, RoundsToTheNearestSecondOfTheClampedValue) {
  for (const RoundCase& c : kRoundCases) {
    SCOPED_TRACE(testing::Message() << c.serial);
    ExpectSameParts(DateTime(c.serial), DateTime(c.same_as));
  }
  EXPECT_EQ(DateTime(3e6).Serial(), 3e6);  // the value itself is kept as given
}

TEST(DateTimeTest, FromPartsCarriesOutOfRangePartsAndClamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* text;
  };
  const Case kCases[] = {
      {2024, 13, 1, 0, 0, 0, "Wed, 1-Jan-2025 0:0:0 GMT"},
      {2024, 0, 15, 0, 0, 0, "Fri, 15-Dec-2023 0:0:0 GMT"},
      {2024, -11, 1, 0, 0, 0, "Sun, 1-Jan-2023 0:0:0 GMT"},
      {2024, 3, 0, 0, 0, 0, "Thu, 29-Feb-2024 0:0:0 GMT"},
      {2023, 2, 29, 0, 0, 0, "Wed, 1-Mar-2023 0:0:0 GMT"},
      {1999, 12, 31, 23, 59, 60, "Sat, 1-Jan-2000 0:0:0 GMT"},
      {2000, 1, 1, 0, 0, -1, "Fri, 31-Dec-1999 23:59:59 GMT"},
      {1899, 12, 30, 24, 0, 0, "Sun, 31-Dec-1899 0:0:0 GMT"},
      {1899, 12, 30, -6, 0, 0, "Fri, 29-Dec-1899 18:0:0 GMT"},
      {10000, 1, 1, 0, 0, 0, "Fri, 31-Dec-9999 0:0:0 GMT"},
      {99, 12, 31, 23, 59, 59, "Fri, 1-Jan-100 0:0:0 GMT"},
      {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
       std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
       std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
       "Fri, 31-Dec-9999 0:0:0 GMT"},
      {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
       std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
       std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
       "Fri, 1-Jan-100 0:0:0 GMT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const DateTime made = DateTime::FromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(CookieExpiryText(made), c.text);
    EXPECT_GE(made.Serial(), DateTime::kMin);
    EXPECT_LE(made.Serial(), DateTime::kMax);
  }
  // Before 1899-12-30 the time of day lies on the far side of the day from zero.
  EXPECT_EQ(DateTime::FromParts(1899, 12, 29, 6, 0, 0).Serial(), -1.25);
  EXPECT_EQ(DateTime::FromParts(1899, 12, 30, 18, 0, 0).Serial(), 0.75);
}

// ---------------------------------------------------------------------------------------------
// The cookie store, a real SQLite file in a temporary XDG_DATA_HOME.

// 2088-08-08 08:00:00; in the file as 3742790400 seconds since 1970. (2090-01-02 03:04:05 is
// 3787009445.)
constexpr double kIn2088 = 68888.33333333333;
constexpr const char* kDeletion = "delete; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/";

bool PlatformSet(const std::string& url, const std::string& name, const std::string& data) {
  return platform::InternetSetCookieA(url.c_str(), name.c_str(), data.c_str()) != platform::kFalse;
}

// Runs the helper program, another process of the same user, and returns what it printed.
std::string RunHelper(const std::string& command, const std::string& host) {
  const kvtest::ChildResult child = kvtest::RunProgram(KV_COOKIE_STORE_HELPER, {command, host});
  return child.exit_code == 0 ? child.out : "(helper failed)";
}

// Every test starts on an empty per-user store of its own (tests/private_data_home.cpp).
TEST(CookieOperationsTest, SetCookieWritesTwiceAndHandsBackTheSecondData) {
  struct Case {
    const char* url;
    const char* value;
    double expiry;
    bool result;
    const char* data;  // the value afterwards: the second write's cookie data
    const char* host;  // where to read
    const char* read;
  };
  const Case kCases[] = {
      // The second write's domain cookie is seen from the main domain as well.
      {"http://www.a.test/x/y", "1", kIn2088, true,
       "1; expires=Sun, 8-Aug-2088 8:0:0 GMT; path=/; domain=.a.test", "a.test", "n=1"},
      // An expiry of 0 writes no expires attribute: a session cookie.
      {"http://b.test/", "v", 0, true, "v; path=/; domain=.b.test", "b.test", "n=v"},
      // Any other expiry is written, 0.5 included; the store drops a cookie that expired.
      {"http://c.test/", "1", 0.5, true,
       "1; expires=Sat, 30-Dec-1899 12:0:0 GMT; path=/; domain=.c.test", "c.test", ""},
      // https, a port and capitals: both writes go to http:// and the lower-cased host.
      {"HTTPS://WWW.Mixed.Test:8443/Path", "1", 0, true, "1; path=/; domain=.mixed.test",
       "www.mixed.test", "n=1"},
      {"http://localhost:1234/", "1", 0, true, "1; path=/; domain=.localhost", "localhost", "n=1"},
      // A numeric host's main domain is its last two numbers, which the store refuses: the
      // result is false although the first write kept the cookie.
      {"http://127.0.0.1:8080/", "1", 0, false, "1; path=/; domain=.0.1", "127.0.0.1", "n=1"},
      // The value is written as given, blanks included; reads remove every blank.
      {"http://e.test/", "a b=c", 0, true, "a b=c; path=/; domain=.e.test", "e.test", "n=ab=c"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Text value = c.value;
    EXPECT_EQ(SetCookie(c.url, "n", &value, DateTime(c.expiry)), c.result);
    EXPECT_EQ(value, c.data);
    EXPECT_EQ(GetCookies(c.host), c.read);
  }
}

TEST(CookieOperationsTest, BothWritesReachTheFileUnderTheLowerCasedHost) {
  Text value = "1";
  ASSERT_TRUE(SetCookie("HTTPS://WWW.Mixed.Test:8443/Path", "n", &value, DateTime(kIn2088)));
  // The first write made a host-only cookie, the second one for the main domain.
  EXPECT_EQ(RunHelper("file", "www.mixed.test"), "n=1 3742790400 host\n");
  EXPECT_EQ(RunHelper("file", "mixed.test"), "n=1 3742790400 domain\n");
}

TEST(CookieOperationsTest, AnEmptyValueDeletesTheCookie) {
  const std::string url = "http://www.d.test/";
  SetCookieText(url, "x=1; y=2; keep=3");
  // A cookie the server set for the host alone goes with the first write.
  ASSERT_TRUE(PlatformSet(url, "z", "4; path=/"));
  ASSERT_EQ(GetCookies("www.d.test"), "x=1; y=2; keep=3; z=4");

  Text value;
  EXPECT_TRUE(SetCookie(url, "x", &value, DateTime(kIn2088)));  // the expiry is overridden
  EXPECT_EQ(value, std::string(kDeletion) + "; domain=.d.test");
  EXPECT_TRUE(SetCookie(url, "y"));  // value omitted
  EXPECT_TRUE(SetCookie(url, "z"));
  EXPECT_EQ(GetCookies("www.d.test"), "keep=3");
  EXPECT_EQ(RunHelper("file", "www.d.test"), "keep=3 3742790400 host\n");
  EXPECT_EQ(RunHelper("file", "d.test"), "keep=3 3742790400 domain\n");
}

TEST(CookieOperationsTest, SetCookieTextWritesEachNamedItem) {
  struct Case {
    const char* cookie_text;
    const char* read;  // after "keep=1" was set first
  };
  const Case kCases[] = {
      {"a=1; b=2", "keep=1; a=1; b=2"},
      {"a=b=c", "keep=1; a=c"},  // the value runs from the last "="
      {" sid = 42 ", "keep=1; sid=42"},
      {"a=b=", "keep=1; a=b="},  // a "=" in the last byte does not count
      {"keep=2", "keep=2"},
      {"keep=", ""},          // an empty value deletes
      {"x=1; x=", "keep=1"},  // in order: a later item deletes an earlier one
      // Items without a name are skipped; none of them clears the host.
      {"a=1;", "keep=1; a=1"},
      {";;", "keep=1"},
      {"", "keep=1"},
      {"  ", "keep=1"},
      {"flag; =x; = ; a=1", "keep=1; a=1"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cookie_text);
    // Hosts of their own main domain, so that no case sees another's domain cookies.
    const std::string host = "h" + std::to_string(n++) + ".test";
    SetCookieText("http://" + host + "/p", "keep=1");
    SetCookieText("http://" + host + "/p", c.cookie_text);
    EXPECT_EQ(GetCookies(host), c.read);
  }
}

TEST(CookieOperationsTest, SetCookieTextExpiry) {
  struct Case {
    const char* label;
    std::optional<DateTime> expiry;
    const char* file;  // what the file keeps
    const char* read_here;
    const char* read_elsewhere;  // by another process of the user
  };
  const Case kCases[] = {
      {"omitted: 2088-08-08 08:00:00", std::nullopt,
       "a=1 3742790400 domain\nb=2 3742790400 domain\n", "a=1; b=2", "a=1; b=2"},
      {"0: session cookies, kept in this process", DateTime(0), "", "a=1; b=2", ""},
      {"passed", DateTime::FromParts(2090, 1, 2, 3, 4, 5),
       "a=1 3787009445 domain\nb=2 3787009445 domain\n", "a=1; b=2", "a=1; b=2"},
      {"in the past", DateTime::FromParts(2024, 12, 25, 13, 45, 30), "", "", ""},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string host = "e" + std::to_string(n++) + ".test";
    SetCookieText("https://" + host + "/", "a=1; b=2", c.expiry);
    EXPECT_EQ(RunHelper("file", host), c.file);
    EXPECT_EQ(GetCookies(host), c.read_here);
    EXPECT_EQ(RunHelper("get", host), c.read_elsewhere);
  }
}

TEST(CookieOperationsTest, AnEmptyNameClearsTheHost) {
  SetCookieText("http://other.test/", "o=1");
  SetCookieText("http://www.c.test/", "a=1; b=2");
  ASSERT_TRUE(PlatformSet("http://www.c.test/", "h", "3; path=/; httponly"));
  ASSERT_EQ(GetCookies("www.c.test"), "a=1; b=2; h=3");

  Text value = "untouched";
  EXPECT_TRUE(SetCookie("http://WWW.C.test:81/any", "", &value, DateTime(kIn2088)));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(GetCookies("www.c.test"), "");
  EXPECT_EQ(GetCookies("other.test"), "o=1");

  // A host without cookies.
  EXPECT_TRUE(SetCookie("http://none.test/"));
  EXPECT_EQ(GetCookies("other.test"), "o=1");
}

TEST(CookieOperationsTest, ClearingEndsWhenADeletionCannotReachACookie) {
  // The deletion writes for the host and its main domain, not for b.a.test.
  ASSERT_TRUE(PlatformSet("http://x.b.a.test/", "free", "1; path=/"));
  ASSERT_TRUE(PlatformSet("http://x.b.a.test/", "stuck", "2; path=/; domain=.b.a.test"));
  ASSERT_EQ(GetCookies("x.b.a.test"), "free=1; stuck=2");
  EXPECT_TRUE(SetCookie("http://x.b.a.test/"));
  EXPECT_EQ(GetCookies("x.b.a.test"), "stuck=2");
}

TEST(CookieOperationsTest, GetCookiesReadsHttpOnlyCookiesAndOneByName) {
  ASSERT_TRUE(PlatformSet("http://g.test/", "h", "1; path=/; httponly"));
  ASSERT_TRUE(PlatformSet("http://g.test/", "p", "2; path=/"));
  ASSERT_TRUE(PlatformSet("http://g.test/", "sid", "3; path=/"));
  ASSERT_TRUE(PlatformSet("http://g.test/", "id", "4; path=/; httponly"));
  EXPECT_EQ(GetCookies("g.test"), "h=1; p=2; sid=3; id=4");
  struct Case {
    const char* name;
    const char* result;
  };
  const Case kCases[] = {
      {"h", "h=1"},                  // only the HttpOnly read finds it
      {"p", "p=2"}, {"id", "id=4"},  // not the end of 'sid'
      {"q", ""},    {"H", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetCookies("g.test", c.name), c.result);
  }
  EXPECT_EQ(GetCookies("empty.test"), "");
  EXPECT_EQ(GetCookies("empty.test", "h"), "");
  EXPECT_EQ(GetCookies(""), "");
}

TEST(CookieOperationsTest, GetCookiesReadsAtMost3000Bytes) {
  // "n=" and the value, with the terminating zero, in a text of 3000 bytes.
  struct Case {
    std::size_t value_size;
    bool fits;
  };
  const Case kCases[] = {{2997, true}, {2998, false}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value_size);
    const std::string host = "big" + std::to_string(n++) + ".test";
    const std::string value(c.value_size, 'v');
    ASSERT_TRUE(PlatformSet("http://" + host + "/", "n", value + "; path=/"));
    EXPECT_EQ(GetCookies(host), c.fits ? "n=" + value : "");
    EXPECT_EQ(GetCookies(host, "n"), c.fits ? "n=" + value : "");
  }
}

TEST(CookieOperationsTest, RequestsWithoutCookieTextShareTheStore) {
  kvtest::ScopedTrustTestCa trust;
  kvtest::TestHttpServer http;
  kvtest::TestHttpServer https(kvtest::TestCertificates::Get().Server());
  for (kvtest::TestHttpServer* server : {&http, &https}) {
    server->Serve("/echo", kvtest::Reply::Text("ok"));
    server->Serve("/set", kvtest::Reply::Text("ok")
                              .WithHeader("Set-Cookie", "h=1; HttpOnly; Path=/")
                              .WithHeader("Set-Cookie", "p=2; Path=/"));
  }
  // Written for the host, whatever the scheme and port: both servers get it.
  Text value = "abc";
  ASSERT_TRUE(SetCookie(https.LocalhostUrl("/"), "sid", &value, DateTime(kIn2088)));
  for (kvtest::TestHttpServer* server : {&http, &https}) {
    SCOPED_TRACE(server->IsTls() ? "https" : "http");
    EXPECT_EQ(HttpRequest(server->LocalhostUrl("/echo")), Bytes({'o', 'k'}));
    const kvtest::RecordedRequest request = server->LastRequest();
    EXPECT_EQ(request.HeaderCount("Cookie"), 1);
    EXPECT_EQ(request.Header("Cookie"), "sid=abc");
  }

  // What a response sets, HttpOnly included, is what GetCookies reads.
  HttpRequest(http.LocalhostUrl("/set"));
  EXPECT_EQ(GetCookies("localhost"), "sid=abc; h=1; p=2");
  EXPECT_EQ(GetCookies("localhost", "h"), "h=1");

  // And clearing the host leaves the next request without cookies.
  EXPECT_TRUE(SetCookie(http.LocalhostUrl("/")));
  HttpRequest(http.LocalhostUrl("/echo"));
  EXPECT_EQ(http.LastRequest().HeaderCount("Cookie"), 0);
}

}  // namespace
}  // namespace web
