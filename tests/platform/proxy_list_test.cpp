#include "platform/proxy_list.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

std::string Describe(const std::optional<ProxyServer>& server) {
  return server ? server->Url() : "direct";
}

TEST(ProxyListTest, ReadsEveryForm) {
  struct Case {
    const char* text;
    const char* http;   // proxy URL for http URLs, or "direct"
    const char* https;  // proxy URL for https URLs, or "direct"
  };
  const Case kCases[] = {
      {"proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"http=proxy:8080", "http://proxy:8080", "direct"},
      {"https=proxy:8443", "direct", "http://proxy:8443"},
      {"HTTP=proxy:1", "http://proxy:1", "direct"},
      {"http://proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"http=http://proxy:8080/", "http://proxy:8080", "direct"},
      {"https://proxy", "https://proxy:443", "https://proxy:443"},
      {"proxy", "http://proxy:80", "http://proxy:80"},
      {"[::1]:3128", "http://[::1]:3128", "http://[::1]:3128"},
      {"10.0.0.1:3128", "http://10.0.0.1:3128", "http://10.0.0.1:3128"},
      // Several entries, separated by blanks, tabs or ';', empty ones skipped.
      {"http=a:1 https=b:2", "http://a:1", "http://b:2"},
      {"http=a:1;https=b:2", "http://a:1", "http://b:2"},
      {" ;http=a:1;; \thttps=b:2; ", "http://a:1", "http://b:2"},
      // An entry naming the scheme wins over a general one, in either order; first of equals.
      {"any:9 http=a:1", "http://a:1", "http://any:9"},
      {"https=b:2 any:9", "http://any:9", "http://b:2"},
      {"http=a:1 http=c:3", "http://a:1", "direct"},
      {"ftp=f:21 http=a:1", "http://a:1", "direct"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<ProxyList> list = ParseProxyList(c.text);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(Describe(list->http), c.http);
    EXPECT_EQ(Describe(list->https), c.https);
    EXPECT_EQ(list->For(false) != nullptr, list->http.has_value());
    EXPECT_EQ(list->For(true) != nullptr, list->https.has_value());
  }
}

TEST(ProxyListTest, RefusesMalformedLists) {
  const char* const kCases[] = {
      "",
      " ; ",
      "ftp=f:21",           // nothing for http or https
      "socks=s:1080",       // would silently go direct
      "http=socks5://s:1",  // a proxy scheme this layer does not speak
      "gopher=g:70 http=a:1",
      "proxy:",
      "proxy:0",
      "proxy:65536",
      "proxy:123456",
      "proxy:8o",
      ":8080",
      "http=",
      "=proxy:1",
      "pro@xy:1",
      "proxy:1/path",
      "-proxy:1",
      "[::1:3128",
      "[zz::1]:3128",
      "::1:3128",
      "http://",
      "http=a:1 b:c:2",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseProxyList(text).has_value());
  }
}

}  // namespace
}  // namespace platform
