// Requests against real servers on 127.0.0.1 with the real cookie store (in a private data
// directory): what responses set reaches the store, redirect hops included, and what the store
// holds goes out with the next request, unless INTERNET_FLAG_NO_COOKIES.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cookie_store.h"
#include "platform/internet.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/internet_fetch.h"
#include "tests/support/test_tls.h"

namespace platform {
namespace {

using kvtest::RecordedRequest;
using kvtest::Reply;
using kvtest::TestHttpServer;

// One request to `server` for `path` on `host`; returns the body.
std::string Fetch(const TestHttpServer& server, const char* path, DWORD flags = 0,
                  const char* host = "127.0.0.1") {
  return kvtest::FetchBody(server, path, flags, {}, host);
}

std::optional<std::string> StoreRead(const std::string& url, DWORD flags) {
  char buffer[4096];
  DWORD size = sizeof buffer;
  if (!InternetGetCookieExA(url.c_str(), "", buffer, &size, flags, nullptr)) return std::nullopt;
  return std::string(buffer, size);
}

std::string CookieLine(const RecordedRequest& request) {
  return request.HeaderCount("Cookie") == 1
             ? request.Header("Cookie")
             : std::to_string(request.HeaderCount("Cookie")) + " Cookie lines";
}

TEST(CookieRequestsTest, ResponsesFillTheStoreRedirectHopsIncludedAndTheNextRequestCarriesIt) {
  TestHttpServer server;
  server.Serve("/start", kvtest::Redirect(302, "/final")
                             .WithHeader("Set-Cookie", "hop=1; Path=/")
                             .WithHeader("Set-Cookie", "gone=1; Path=/"));
  server.Serve("/final", Reply::Text("done")
                             .WithHeader("Set-Cookie", "end=3; HttpOnly; Path=/")
                             .WithHeader("Set-Cookie", "kept=4; Max-Age=3600; Path=/")
                             .WithHeader("Set-Cookie", "gone=; Path=/; Max-Age=0")
                             .WithHeader("Set-Cookie", "wide=5; Domain=.0.1; Path=/"));
  server.Serve("/next", Reply::Text("next"));

  ASSERT_EQ(Fetch(server, "/start"), "done");
  ASSERT_EQ(Fetch(server, "/next"), "next");

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].HeaderCount("Cookie"), 0);
  EXPECT_EQ(CookieLine(requests[1]), "hop=1; gone=1");  // the redirect hop's cookies already
  EXPECT_EQ(CookieLine(requests[2]), "hop=1; end=3; kept=4");

  // The numeric host refused the domain cookie; the rest is in the store, HttpOnly hidden from
  // the plain read.
  EXPECT_EQ(StoreRead(server.Url("/"), INTERNET_COOKIE_HTTPONLY), "hop=1; end=3; kept=4");
  EXPECT_EQ(StoreRead(server.Url("/"), 0), "hop=1; kept=4");

  // Cookies are the host's, whatever the port, and the persistent one is the user's.
  kvtest::ChildResult child = kvtest::RunProgram(KV_COOKIE_HELPER, {"get", "http://127.0.0.1/"});
  EXPECT_EQ(child.out, "kept=4");
}

TEST(CookieRequestsTest, NoCookiesFlagNeitherSendsNorKeeps) {
  TestHttpServer server;
  server.Serve("/set", Reply::Text("ok").WithHeader("Set-Cookie", "fresh=2; Path=/"));
  ASSERT_TRUE(InternetSetCookieA(server.Url("/").c_str(), "", "old=1; Path=/"));

  ASSERT_EQ(Fetch(server, "/set", INTERNET_FLAG_NO_COOKIES), "ok");
  EXPECT_EQ(server.LastRequest().HeaderCount("Cookie"), 0);
  EXPECT_EQ(StoreRead(server.Url("/"), INTERNET_COOKIE_HTTPONLY), "old=1");

  ASSERT_EQ(Fetch(server, "/set"), "ok");
  EXPECT_EQ(CookieLine(server.LastRequest()), "old=1");
  EXPECT_EQ(StoreRead(server.Url("/"), INTERNET_COOKIE_HTTPONLY), "old=1; fresh=2");
}

TEST(CookieRequestsTest, SecureCookiesTravelOnlyOverHttps) {
  kvtest::ScopedTrustTestCa trust;
  TestHttpServer secure(kvtest::TestCertificates::Get().Server());
  TestHttpServer plain;
  secure.Serve("/set", Reply::Text("ok")
                           .WithHeader("Set-Cookie", "s=1; Secure; Path=/")
                           .WithHeader("Set-Cookie", "n=2; Path=/"));
  plain.Serve("/set", Reply::Text("ok").WithHeader("Set-Cookie", "t=3; Secure; Path=/"));
  secure.Serve("/echo", Reply::Text("echo"));
  plain.Serve("/echo", Reply::Text("echo"));

  ASSERT_EQ(Fetch(secure, "/set", 0, "localhost"), "ok");
  ASSERT_EQ(Fetch(plain, "/set", 0, "localhost"), "ok");  // plain http may not set t
  ASSERT_EQ(Fetch(plain, "/echo", 0, "localhost"), "echo");
  ASSERT_EQ(Fetch(secure, "/echo", 0, "localhost"), "echo");

  EXPECT_EQ(CookieLine(plain.LastRequest()), "n=2");
  EXPECT_EQ(CookieLine(secure.LastRequest()), "s=1; n=2");
}

}  // namespace
}  // namespace platform
