// How requests use the cookie store's seam (platform/cookie_jar.h), with a recording fake in its
// place: this executable defines the two seam functions, so the library's own are not linked in.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cookie_jar.h"
#include "platform/internet.h"
#include "tests/support/http_test_server.h"
#include "tests/support/internet_fetch.h"

namespace platform {
namespace {

// Records every seam call under mu. to_send is keyed by the exact URL string the request layer
// passes.
struct FakeJar {
  std::mutex mu;
  std::map<std::string, std::string> to_send;  // URL -> Cookie value the fake hands out
  std::vector<std::string> asked;              // URLs asked for, in order
  std::vector<std::pair<std::string, std::string>> stored;  // (URL, Set-Cookie value)
};

// A function-local static, so the seam functions and the fixture share one jar whatever the order
// of static initialization.
FakeJar& Jar() {
  static FakeJar jar;
  return jar;
}

}  // namespace

// Logs the URL, then returns its to_send entry, or an empty string when there is none.
std::string CookieHeaderFor(std::string_view url) {
  std::lock_guard<std::mutex> lock(Jar().mu);
  Jar().asked.emplace_back(url);
  auto it = Jar().to_send.find(std::string(url));
  return it == Jar().to_send.end() ? std::string() : it->second;
}

// Keeps each Set-Cookie value unparsed, with its URL, in arrival order.
void StoreSetCookie(std::string_view url, std::string_view set_cookie) {
  std::lock_guard<std::mutex> lock(Jar().mu);
  Jar().stored.emplace_back(url, set_cookie);
}

namespace {

using kvtest::RecordedRequest;
using kvtest::Reply;

class CookieSeamTest : public ::testing::Test {
 protected:
  // The jar outlives each test, so it is cleared here. /start redirects to /final and sets two
  // cookies, one under a lowercase header name; /final sets a third.
  CookieSeamTest() {
    std::lock_guard<std::mutex> lock(Jar().mu);
    Jar().to_send.clear();
    Jar().asked.clear();
    Jar().stored.clear();
    server_.Serve("/start", kvtest::Redirect(302, "/final")
                                .WithHeader("Set-Cookie", "hop=1; Path=/")
                                .WithHeader("set-cookie", "second=2"));
    server_.Serve("/final", Reply::Text("done").WithHeader("Set-Cookie", "end=3; HttpOnly"));
  }

  // Requests /start with the caller's header lines and flags; returns the body.
  std::string Get(const std::string& headers, DWORD flags) {
    return kvtest::FetchBody(server_, "/start", flags, headers);
  }

  std::string Url(const char* path) const { return server_.Url(path); }

  kvtest::TestHttpServer server_;
};

TEST_F(CookieSeamTest, EveryHopSendsTheStoresCookiesAndKeepsWhatItSets) {
  Jar().to_send[Url("/final")] = "kept=9; other=8";
  EXPECT_EQ(Get("X-A: 1", INTERNET_FLAG_RELOAD), "done");

  // The store is asked once per hop with that hop's URL. Every Set-Cookie header of each response
  // is stored, whatever the case of its name.
  EXPECT_EQ(Jar().asked, (std::vector<std::string>{Url("/start"), Url("/final")}));
  const std::vector<std::pair<std::string, std::string>> stored = {
      {Url("/start"), "hop=1; Path=/"},
      {Url("/start"), "second=2"},
      {Url("/final"), "end=3; HttpOnly"},
  };
  EXPECT_EQ(Jar().stored, stored);
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // /start has no to_send entry, so the first request carries no Cookie header at all rather than
  // an empty one.
  EXPECT_EQ(requests[0].HeaderCount("Cookie"), 0);
  EXPECT_EQ(requests[1].HeaderCount("Cookie"), 1);
  EXPECT_EQ(requests[1].Header("Cookie"), "kept=9; other=8");
}

TEST_F(CookieSeamTest, StoreCookiesJoinTheCallersCookieLine) {
  Jar().to_send[Url("/start")] = "jar=1";
  EXPECT_EQ(Get("Cookie: mine=1\r\nX-B: 2", INTERNET_FLAG_RELOAD), "done");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].HeaderCount("Cookie"), 1);
  // The store's cookies join the caller's Cookie line after '; ', giving one header, not two.
  EXPECT_EQ(requests[0].Header("Cookie"), "mine=1; jar=1");
  EXPECT_EQ(requests[1].Header("Cookie"), "mine=1");  // same origin: the caller's line goes on
}

TEST_F(CookieSeamTest, NoCookiesFlagLeavesTheStoreAlone) {
  Jar().to_send[Url("/start")] = "jar=1";
  EXPECT_EQ(Get("Cookie: mine=1", INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES), "done");
  EXPECT_TRUE(Jar().asked.empty());
  EXPECT_TRUE(Jar().stored.empty());
  for (const RecordedRequest& request : server_.Requests()) {
    // Each request has exactly three header lines, and Cookie is still the caller's own.
    EXPECT_EQ(request.header_lines.size(), 3u);
    EXPECT_EQ(request.Header("Cookie"), "mine=1");
  }
}

TEST_F(CookieSeamTest, ACookieValueWithALineBreakIsNotSent) {
  // A store value with CR LF is dropped whole, so neither a Cookie header nor the injected line
  // reaches the server.
  Jar().to_send[Url("/start")] = "a=1\r\nX-Injected: 1";
  EXPECT_EQ(Get("", INTERNET_FLAG_RELOAD), "done");
  EXPECT_EQ(server_.Requests().front().HeaderCount("Cookie"), 0);
  EXPECT_EQ(server_.Requests().front().HeaderCount("X-Injected"), 0);
}

}  // namespace
}  // namespace platform
