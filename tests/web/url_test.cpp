#include "web/url.h"

#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(UrlHostTest, Table) {
  struct Case {
    std::string url;
    bool main_domain_only;
    bool keep_port;
    std::optional<int> level_count;
    std::string host;
  };
  const std::optional<int> none;
  const Case kCases[] = {
      // Way A: behind the first "http://", or a leading "https://".
      {"a.b.test/x", false, false, none, "a.b.test"},
      {"a.b.test", false, false, none, "a.b.test"},
      {"HTTPS://A.B.Test/X", false, false, none, "a.b.test"},
      {"http://a.b.test:8080/x", false, false, none, "a.b.test"},
      {"http://a.b.test:8080/x", false, true, none, "a.b.test:8080"},
      {"http://a.b.test:8080/x", true, false, none, "b.test"},
      {"http://a.b.test:8080/x", true, true, none, "b.test:8080"},
      {"http://user:pw@a.test:81/x", false, false, none, "user"},
      {"http://user:pw@a.test:81/x", false, true, none, "user:pw@a.test:81"},
      {"http://a.test?x=1", false, false, none, "a.test?x=1"},
      {"", false, false, none, ""},
      {"", true, true, none, ""},
      {"http://", false, false, none, ""},
      {"https://", false, false, none, ""},
      {"http:///x", false, false, none, ""},
      {"ftp://a.test/x", false, false, none, "ftp"},
      {"a.test/?u=http://b.test/", false, false, none, "b.test"},
      {"x.test/?https://a.test/", false, false, none, "x.test"},  // only a leading "https://"
      {"a.test", true, false, none, "a.test"},
      {"localhost", true, false, none, "localhost"},
      {"192.168.0.1", true, false, none, "0.1"},
      {"http://a.b.test./x", true, false, none, "test."},
      {"http://a.b.c.test/x", false, false, none, "a.b.c.test"},
      {"http://a.b.c.test/x", true, false, none, "c.test"},
      // Way B: a level count, 0 included, keeps that many dot levels counted from the end.
      {"http://a.b.c.test/x", false, false, 0, "c.test"},
      {"http://a.b.c.test/x", true, false, 0, "test"},
      {"http://a.b.c.test/x", false, false, 1, "b.c.test"},
      {"http://a.b.c.test/x", true, false, 1, "c.test"},
      {"http://a.b.c.test/x", false, false, 2, "a.b.c.test"},
      {"http://a.b.c.test/x", true, false, 2, "b.c.test"},
      {"http://a.b.c.test/x", true, false, 3, "a.b.c.test"},
      {"http://a.b.c.test/x", false, false, -5, "c.test"},
      {"http://a.b.c.test/x", false, false, 1000, "a.b.c.test"},
      {"http://a.b.c.test/x", true, false, INT_MAX, "a.b.c.test"},
      {"HTTP://A.B.C.Test/X", false, false, 0, "c.test"},
      {"https://a.b.c.test:8443/x", false, false, 1, "b.c.test"},
      {"https://a.b.c.test:8443/x", false, true, 1, "b.c.test:8443"},
      {"http://localhost/x", false, false, 0, "localhost"},
      {"http://localhost/x", true, false, 0, "localhost"},
      {"http://localhost/x", false, false, 7, "localhost"},
      {"http://a.b.test./x", false, false, 0, "b.test."},
      {"http://a.b.test./x", true, false, 0, "test."},
      {"a.test/?u=http://b.test/", false, false, 0, "a.test"},  // markers removed, first "/" cuts
      {"x.http://y.https://z.test", false, false, 0, "z.test"},
      {"", false, false, 0, ""},
      // Lower case folds A-Z only: full-width letters and trail bytes stay.
      {"http://\xA3\xC1Q.test/", false, false, none, "\xA3\xC1q.test"},
      {"http://X\xB0\x5A.TEST/Q", false, false, none, "x\xB0\x5A.test"},
      {"\xB0\x5A.TEST", false, false, 0, "\xB0\x5A.test"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "url '" << c.url << "' main " << c.main_domain_only << " keep " << c.keep_port
                 << " level " << (c.level_count ? std::to_string(*c.level_count) : "none"));
    EXPECT_EQ(UrlHost(c.url, c.main_domain_only, c.keep_port, c.level_count), c.host);
  }
}

TEST(UrlPortTest, Table) {
  struct Case {
    std::string url;
    int port;
  };
  const Case kCases[] = {
      {"", 80},
      {"a.b.test/x", 80},
      {"http://a.test/x", 80},
      {"HTTPS://A.B.Test/X", 443},
      {"httpsa.test/x", 443},  // the first five characters alone decide
      {"ftp://a.test/x", 0},   // the ":" of "ftp:" stands in the host
      {"http://a.b.test:8080/x", 8080},
      {"https://a.test:8443", 8443},
      {"http://a.test:99999/", 99999},  // no range test
      {"http://user:pw@a.test:81/x", 81},
      // Not a plain number behind the last ":": its leading digits, else 0.
      {"http://a.test:/x", 0},
      {"https://a.test:/x", 0},
      {"http://user:pw@a.test/x", 0},
      {"http://user:123@a.test/x", 123},
      {"http://a.test:8080?x=1", 8080},
      {"http://a.test:-1/", 0},
      {"http://a.test:2147483647/", INT_MAX},
      {"http://a.test:2147483648/", INT_MAX},
      {"http://a.test:99999999999999999999999999/", INT_MAX},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlPort(c.url), c.port);
  }
}

TEST(UrlPathTest, Table) {
  struct Case {
    std::string url;
    std::string path;
  };
  const Case kCases[] = {
      {"", "/"},
      {"a.b.test/x", "/x"},
      {"a.b.test", "/"},
      {"HTTPS://A.B.Test/X", "/X"},
      {"http://a.b.test:8080/x", "/x"},
      {"https://a.test:8443", "/"},
      {"http://user:pw@a.test/x", "/x"},
      {"http://a.test?x=1", "/"},
      {"http://a.test/p?q=1#f", "/p?q=1#f"},
      {"http:///x", "///x"},
      {"http://", "//"},
      {"ftp://a.test/x", "//a.test/x"},
      {"a.test/?u=http://b.test/", "/"},
      {"b.test/x?u=http://b.test/", "/x?u=http://b.test/"},
      // A host that also occurs inside the leading scheme marker.
      {"http://p/x", "/x"},
      {"HTTPS://S/X", "/X"},
      {"http://http/x", "/x"},
      // The lower-cased host is found again: trail bytes with a letter's value are not folded.
      {"http://X\xB0\x5A.TEST/Q", "/Q"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

}  // namespace
}  // namespace web
