#include "web/http_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"
#include "tests/support/ports.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_tls.h"
#include "web/text.h"

namespace web {
namespace {

using kvtest::RecordedRequest;
using kvtest::Reply;
using kvtest::TestHttpServer;

const std::string kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const std::string kBlankHeaders(5000, ' ');

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Replaces every "{url}" in `pattern` by `url`.
std::string WithUrl(std::string pattern, const std::string& url) {
  for (std::size_t at = pattern.find("{url}"); at != std::string::npos;
       at = pattern.find("{url}", at + url.size())) {
    pattern.replace(at, 5, url);
  }
  return pattern;
}

// The header lines a server receives for `completed` sent with the default agent: the layer's
// Host and User-Agent first, then the caller's lines without the empty ones.
std::vector<std::string> WireLines(const TestHttpServer& server, const std::string& completed) {
  std::vector<std::string> lines = {"Host: 127.0.0.1:" + std::to_string(server.Port()),
                                    "User-Agent: " + kDefaultAgent};
  for (const Text& line : SplitText(completed, "\r\n")) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The lines of `request` named `name` in any case, whole.
std::vector<std::string> LinesNamed(const RecordedRequest& request, std::string_view name) {
  std::vector<std::string> found;
  for (const std::string& line : request.header_lines) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && FindText(line.substr(0, colon), name, 1, true) == 1 &&
        colon == name.size()) {
      found.push_back(line);
    }
  }
  return found;
}

// Every variable a caller can hand over, each holding a value that a call would replace.
struct Vars {
  Text cookie_text = "a=1; b = 2";
  Text returned_cookies = "old=cookies";
  Text header_text = "X-Mine: 1";
  Text returned_headers = "old headers";
  Bytes post_bytes;
  bool operator==(const Vars&) const = default;
};

// Makes the call with every variable of `vars` supplied.
Bytes RequestWith(Vars& vars, const std::string& url, int method = 0,
                  std::string_view post_text = {}, std::string_view proxy = {}) {
  return HttpRequest(url, method, post_text, &vars.cookie_text, &vars.returned_cookies,
                     &vars.header_text, &vars.returned_headers, false, &vars.post_bytes, proxy);
}

// The test CA is the whole trust store. Every test starts on a per-user cookie store of its own
// (tests/private_data_home.cpp), which requests without cookieText use.
class HttpRequestTest : public ::testing::Test {
 protected:
  kvtest::ScopedTrustTestCa trust_;
  TestHttpServer http_;
  TestHttpServer https_{kvtest::TestCertificates::Get().Server()};
};

TEST_F(HttpRequestTest, MethodChoosesVerbAndBody) {
  struct Case {
    int method;
    std::string post_text;
    std::optional<std::string> post_bytes;  // nullopt: omitted
    const char* verb;
    std::string sent;
    std::optional<std::string> post_bytes_after;
  };
  const std::string binary("\0\x01\xff", 3);
  const Case kCases[] = {
      // 0 alone sends no body and leaves postBytes alone.
      {0, "a=1", "", "GET", "", ""},
      {0, "a=1", "xyz", "GET", "", "xyz"},
      {1, "a=1", std::nullopt, "POST", "a=1", std::nullopt},
      {1, "a=1", "", "POST", "a=1", "a=1"},
      {1, "a=1", "xyz", "POST", "xyz", "xyz"},  // postText ignored
      {1, "", "", "POST", "", ""},
      {1, std::string("a\0b", 3), "", "POST", std::string("a\0b", 3), std::string("a\0b", 3)},
      // Any other value: a GET that carries the body.
      {2, "a=1", "", "GET", "a=1", "a=1"},
      {2, "ignored", binary, "GET", binary, binary},
      {-1, "q", "", "GET", "q", "q"},
  };
  for (TestHttpServer* server : {&http_, &https_}) {
    server->Handle("/m", [](const RecordedRequest& r) { return Reply::Text("got " + r.body); });
    for (const Case& c : kCases) {
      SCOPED_TRACE(server->Url("/m") + " method " + std::to_string(c.method) + " postText '" +
                   c.post_text + "'");
      std::optional<Bytes> post_bytes;
      if (c.post_bytes) post_bytes = AsBytes(*c.post_bytes);
      const Bytes body = HttpRequest(server->Url("/m"), c.method, c.post_text, nullptr, nullptr,
                                     nullptr, nullptr, false, post_bytes ? &*post_bytes : nullptr);
      EXPECT_EQ(AsText(body), "got " + c.sent);
      const RecordedRequest got = server->LastRequest();
      EXPECT_EQ(got.method, c.verb);
      EXPECT_EQ(got.body, c.sent);
      if (c.post_bytes_after) {
        ASSERT_TRUE(post_bytes);
        EXPECT_EQ(AsText(*post_bytes), *c.post_bytes_after);
      }
    }
  }
}

TEST_F(HttpRequestTest, CompletesHeaderLinesAndSendsThemAsWritten) {
  struct Case {
    std::string header_text;
    std::optional<std::string> cookie_text;  // nullopt: omitted
    std::string path;
    std::string completed;  // "{url}" stands for the URL
  };
  const std::string kTail =
      "\r\nReferer: {url}\r\nAccept-Language: zh-cn"
      "\r\nContent-Type: application/x-www-form-urlencoded";
  const Case kCases[] = {
      {"", std::nullopt, "/h", "Accept: */*" + kTail},
      {"", "", "/h", "Accept: */*" + kTail},  // supplied empty: no Cookie line
      {"", "a=1; b=2", "/h", "Accept: */*" + kTail + "\r\nCookie: a=1; b=2"},
      {"Accept: text/html", std::nullopt, "/h", "Accept: text/html" + kTail},
      {"accept: text/html", std::nullopt, "/h", "accept: text/html\r\nAccept: */*" + kTail},
      {"X-Accept: 1", std::nullopt, "/h", "X-Accept: 1" + kTail},
      // The caller's line break stays: an empty line stands before the first appended line.
      {"X-Mine: 1\r\n", std::nullopt, "/h", "X-Mine: 1\r\n\r\nAccept: */*" + kTail},
      // The Referer line carries the URL before the last two tests are made.
      {"", std::nullopt, "/h?Content-Type:x&Accept-Language:y", "Accept: */*\r\nReferer: {url}"},
      {"Referer: http://elsewhere.test/\r\nAccept-Language: en\r\nContent-Type: text/plain",
       std::nullopt, "/h",
       "Referer: http://elsewhere.test/\r\nAccept-Language: en\r\nContent-Type: text/plain"
       "\r\nAccept: */*"},
      // A line is never replaced: the caller's Cookie line and the one of cookieText both go.
      {"Cookie: mine=1", "a=1", "/h", "Cookie: mine=1\r\nAccept: */*" + kTail + "\r\nCookie: a=1"},
  };
  for (TestHttpServer* server : {&http_, &https_}) {
    server->Serve("/h", Reply::Text("ok"));
    for (const Case& c : kCases) {
      const std::string url = server->Url(c.path);
      SCOPED_TRACE(url + " with '" + c.header_text + "'");
      const std::string expected = WithUrl(c.completed, url);
      Text header_text = c.header_text;
      std::optional<Text> cookie_text = c.cookie_text;
      const Bytes body =
          HttpRequest(url, 0, {}, cookie_text ? &*cookie_text : nullptr, nullptr, &header_text);
      EXPECT_EQ(AsText(body), "ok");
      EXPECT_EQ(header_text, expected);
      EXPECT_EQ(server->LastRequest().header_lines, WireLines(*server, expected));
    }
  }
}

TEST_F(HttpRequestTest, UserAgentComesFromTheHeaderTextOrTheDefault) {
  struct Case {
    std::string header_text;
    std::vector<std::string> received;  // the User-Agent lines the server gets, any case
  };
  const Case kCases[] = {
      {"Accept: */*", {"User-Agent: " + kDefaultAgent}},
      // A User-Agent line of the caller's own goes out as written, and alone.
      {"User-Agent: A\r\nAccept: */*", {"User-Agent: A"}},
      {"Accept: */*\r\nUser-Agent: A", {"User-Agent: A"}},
      {"user-agent: A\r\nAccept: */*", {"user-agent: A"}},
      // Named inside another line's value, the agent shows as the session's own line.
      {"X-Note: User-Agent:   A b  \r\nAccept: */*", {"User-Agent: A b"}},
      {"X-Note: user-agent: A", {"User-Agent: A"}},  // another case, no line break after it
      // The exact-case name has no line break after it: the first name in any case counts.
      {"X-Note: USER-AGENT: C\r\nX-Two: User-Agent: D", {"User-Agent: C"}},
      {"X-Note: User-Agent:\r\nAccept: */*", {}},  // the empty agent: no line at all
  };
  http_.Serve("/ua", Reply::Text("ok"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header_text);
    Text header_text = c.header_text;
    EXPECT_EQ(AsText(HttpRequest(http_.Url("/ua"), 0, {}, nullptr, nullptr, &header_text)), "ok");
    EXPECT_EQ(LinesNamed(http_.LastRequest(), "User-Agent"), c.received);
  }
}

TEST_F(HttpRequestTest, GathersTheNameValuePartOfEachSetCookieLine) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string returned_cookies;
  };
  const Case kCases[] = {
      {{}, ""},
      {{{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=2; HttpOnly"}}, "a=1; b=2"},
      {{{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "a=2; path=/x"}}, "a=1; a=2"},
      {{{"Set-Cookie", "a=1"}}, "a=1"},
      {{{"set-cookie", "a=1; path=/"}}, "a=1"},
      {{{"Set-Cookie", "a = 1; path=/"}}, "a = 1"},  // blanks stay without cookieText
      // A line whose value names Set-Cookie is gathered too: whole when it holds no ";", as an
      // empty item when it holds one but no "Set-Cookie:".
      {{{"X-Note", "see set-cookie"}}, "X-Note: see Set-Cookie"},
      {{{"Set-Cookie", "a=1; path=/"}, {"X-Note", "Set-Cookie; x"}}, "a=1; "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("returning '" + c.returned_cookies + "'");
    Reply reply = Reply::Text("ok");
    reply.headers = c.headers;
    http_.Serve("/c", reply);
    Text returned_cookies = "old", returned_headers;
    EXPECT_EQ(AsText(HttpRequest(http_.Url("/c"), 0, {}, nullptr, &returned_cookies, nullptr,
                                 &returned_headers)),
              "ok");
    EXPECT_EQ(returned_cookies, c.returned_cookies);
    EXPECT_TRUE(returned_headers.starts_with("HTTP/1.1 200 OK\r\n")) << returned_headers;
    EXPECT_TRUE(returned_headers.ends_with("\r\n\r\n")) << returned_headers;
    // Every spelling of the name stands as "Set-Cookie" in the raw headers.
    EXPECT_EQ(FindText(returned_headers, "set-cookie"), -1);
    for (const auto& [name, value] : c.headers) {
      if (FindText(name, "Set-Cookie", 1, true) == 1) {
        EXPECT_NE(FindText(returned_headers, "\r\nSet-Cookie: " + value + "\r\n"), -1);
      }
    }
  }
}

TEST_F(HttpRequestTest, SuppliedCookieTextIsTheRequestsOnlyCookieSource) {
  http_.Serve("/prime", Reply::Text("primed").WithHeader("Set-Cookie", "stored=1; path=/"));
  http_.Serve("/set", Reply::Text("set")
                          .WithHeader("Set-Cookie", "a = 2; path=/")
                          .WithHeader("Set-Cookie", "n=3; HttpOnly"));
  http_.Serve("/empty", Reply::Text("empty").WithHeader("Set-Cookie", "e=5; path=/"));
  http_.Serve("/look", Reply::Text("look"));

  ASSERT_EQ(AsText(HttpRequest(http_.Url("/prime"))), "primed");  // the store keeps stored=1

  Text cookie_text = "x=1; a=0";
  Text returned_cookies;
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/set"), 0, {}, &cookie_text, &returned_cookies)), "set");
  EXPECT_EQ(LinesNamed(http_.LastRequest(), "Cookie"),
            std::vector<std::string>{"Cookie: x=1; a=0"});
  EXPECT_EQ(returned_cookies, "a=2;n=3");  // every blank removed by the merge
  EXPECT_EQ(cookie_text, "a=2; n=3; x=1");

  Text empty_cookie_text;
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/empty"), 0, {}, &empty_cookie_text, &returned_cookies)),
            "empty");
  EXPECT_TRUE(LinesNamed(http_.LastRequest(), "Cookie").empty());
  EXPECT_EQ(empty_cookie_text, "e=5");
  EXPECT_EQ(returned_cookies, "e=5");

  // The store neither sent its cookie to those requests nor kept theirs.
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/look"))), "look");
  EXPECT_EQ(LinesNamed(http_.LastRequest(), "Cookie"),
            std::vector<std::string>{"Cookie: stored=1"});
}

TEST_F(HttpRequestTest, OmittedCookieTextLeavesCookiesToTheStore) {
  http_.Serve("/set", Reply::Text("set")
                          .WithHeader("Set-Cookie", "a = 1; path=/")
                          .WithHeader("Set-Cookie", "b=2; HttpOnly"));
  http_.Serve("/look", Reply::Text("look"));
  Text returned_cookies, header_text;
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/set"), 0, {}, nullptr, &returned_cookies)), "set");
  EXPECT_EQ(returned_cookies, "a = 1; b=2");  // no merge: the blanks stay

  EXPECT_EQ(AsText(HttpRequest(http_.Url("/look"), 0, {}, nullptr, nullptr, &header_text)), "look");
  EXPECT_EQ(FindText(header_text, "Cookie:"), -1);
  EXPECT_EQ(LinesNamed(http_.LastRequest(), "Cookie"),
            std::vector<std::string>{"Cookie: a=1; b=2"});
}

TEST_F(HttpRequestTest, ProxyFormsForHttpAndHttps) {
  kvtest::TestProxy proxy;
  http_.Serve("/via", Reply::Text("plain"));
  https_.Serve("/via", Reply::Text("secure"));
  const std::string http_port = std::to_string(http_.Port());
  const std::string https_port = std::to_string(https_.Port());
  struct Case {
    std::string url;
    std::string proxy;
    std::string body;
    std::vector<std::string> proxy_lines;  // what the proxy received
  };
  const Case kCases[] = {
      {http_.Url("/via"),
       proxy.Address(),
       "plain",
       {"GET http://127.0.0.1:" + http_port + "/via HTTP/1.1"}},
      {https_.Url("/via"),
       proxy.Address(),
       "secure",
       {"CONNECT 127.0.0.1:" + https_port + " HTTP/1.1"}},
      // Another host name, so that the tunnel above is not reused.
      {"HTTPS://LOCALHOST:" + https_port + "/via",
       proxy.Address(),
       "secure",
       {"CONNECT localhost:" + https_port + " HTTP/1.1"}},
      // An https URL takes the text as written: a list for http only lets it go direct.
      {https_.Url("/via"), "http=" + proxy.Address(), "secure", {}},
  };
  std::size_t seen = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + " through " + c.proxy);
    Vars vars;
    EXPECT_EQ(AsText(RequestWith(vars, c.url, 0, {}, c.proxy)), c.body);
    const std::vector<std::string> lines = proxy.RequestLines();
    ASSERT_GE(lines.size(), seen);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
              c.proxy_lines);
    seen = lines.size();
  }

  // For an http URL the text gets "http=" in front: a list naming https then makes no sense.
  Vars vars;
  const Vars before = vars;
  EXPECT_TRUE(RequestWith(vars, http_.Url("/via"), 0, {}, "https=" + proxy.Address()).empty());
  EXPECT_EQ(vars, before);
  EXPECT_EQ(proxy.RequestLines().size(), seen);
}

TEST_F(HttpRequestTest, NoRedirectReturnsTheRedirectItself) {
  for (TestHttpServer* server : {&http_, &https_}) {
    Reply moved = kvtest::Redirect(302, server->Url("/to"));
    moved.body = "moved";
    server->Serve("/from", moved);
    server->Serve("/to", Reply::Text("arrived"));
    for (const bool no_redirect : {false, true}) {
      SCOPED_TRACE(server->Url("/from") + (no_redirect ? " not followed" : " followed"));
      const std::size_t before = server->Requests().size();
      Text returned_headers;
      const Bytes body = HttpRequest(server->Url("/from"), 0, {}, nullptr, nullptr, nullptr,
                                     &returned_headers, no_redirect);
      EXPECT_EQ(AsText(body), no_redirect ? "moved" : "arrived");
      EXPECT_TRUE(returned_headers.starts_with(no_redirect ? "HTTP/1.1 302" : "HTTP/1.1 200"));
      EXPECT_EQ(server->Requests().size() - before, no_redirect ? 1u : 2u);
    }
  }
  // A plain http request may be sent on to https.
  http_.Serve("/up", kvtest::Redirect(302, https_.Url("/to")));
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/up"))), "arrived");
}

TEST_F(HttpRequestTest, RawHeadersFillAt4999BytesAndStayBlankFrom5000) {
  const std::string kBody(3000, 'b');
  // The response carries a padding line of `pad` bytes; its raw headers are measured once, and
  // the padding then sets their length.
  auto serve = [&](std::size_t pad) {
    http_.Serve("/big", Reply::Text(kBody)
                            .WithHeader("Set-Cookie", "a=9; path=/")
                            .WithHeader("X-Pad", std::string(pad, 'p')));
  };
  serve(100);
  Text measured;
  HttpRequest(http_.Url("/big"), 0, {}, nullptr, nullptr, nullptr, &measured);
  ASSERT_GT(measured.size(), 100u);
  ASSERT_LT(measured.size(), 4000u);
  struct Case {
    std::size_t length;  // of the raw headers
    bool fits;
  };
  for (const Case& c : {Case{4999, true}, Case{5000, false}, Case{9000, false}}) {
    SCOPED_TRACE(c.length);
    serve(100 + c.length - measured.size());
    Vars vars;
    const Bytes body = RequestWith(vars, http_.Url("/big"));
    EXPECT_EQ(AsText(body), kBody);  // the body comes in full either way
    if (c.fits) {
      EXPECT_EQ(vars.returned_headers.size(), c.length);
      EXPECT_TRUE(vars.returned_headers.ends_with("\r\n\r\n"));
      EXPECT_EQ(vars.returned_cookies, "a=9");
      EXPECT_EQ(vars.cookie_text, "a=9; b=2");
    } else {
      EXPECT_EQ(vars.returned_headers, kBlankHeaders);
      EXPECT_EQ(vars.returned_cookies, "");
      EXPECT_EQ(vars.cookie_text, "a=1; b=2");  // merged with nothing: blanks gone
    }
  }
}

TEST_F(HttpRequestTest, ReturnsTheWholeBodyWhateverItsSize) {
  struct Case {
    std::string name;
    Reply reply;
    std::uint64_t size;  // of the generated body returned
  };
  const Case kCases[] = {
      {"empty", Reply::Text(""), 0},
      {"2500 bytes", Reply::Generated(2500), 2500},
      {"2500 bytes chunked by 700", Reply::Generated(2500).WithChunks(700), 2500},
      {"32 MiB", Reply::Generated(std::uint64_t{32} << 20), std::uint64_t{32} << 20},
      {"64 MiB", Reply::Generated(std::uint64_t{64} << 20), std::uint64_t{64} << 20},
      // A dropped connection ends the body with the bytes read so far.
      {"dropped after 3000", Reply::Generated(10000).WithCloseAfter(3000), 3000},
  };
  for (TestHttpServer* server : {&http_, &https_}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(server->Url("/") + " " + c.name);
      server->Serve("/body", c.reply);
      const Bytes body = HttpRequest(server->Url("/body"));
      ASSERT_EQ(body.size(), c.size);
      EXPECT_TRUE(kvtest::IsGenerated(body.data(), body.size(), 0));
    }
  }
  // The status is not examined: an error page is a body like any other.
  http_.Serve("/missing", Reply::Text("not here", 404));
  EXPECT_EQ(AsText(HttpRequest(http_.Url("/missing"))), "not here");
}

TEST_F(HttpRequestTest, NothingChangesWhenTheRequestCannotBeOpened) {
  http_.Serve("/x", Reply::Text("reached"));
  const std::string base = "http://127.0.0.1:" + std::to_string(http_.Port());
  struct Case {
    std::string url;
    std::string header_text;
    std::string proxy;
  };
  const std::string mine = "X-Mine: 1";
  const Case kCases[] = {
      // Bytes below 0x20 would end the Referer line and start one of their own.
      {base + "/x\r\nX-Injected: 1", mine, ""},
      {base + "/x\nX-Injected: 1", mine, ""},
      {base + std::string("/x\0y", 4), mine, ""},
      {base + "/x\ty", mine, ""},
      {base + "/x\x1f", mine, ""},
      // The session: a proxy text that is no proxy list, an agent with a control byte.
      {base + "/x", mine, "not a proxy!"},
      {base + "/x", "User-Agent: a\x01z", ""},
      // The connection: a host that is no host, ports the platform cannot take.
      {"http://bad host!/x", mine, ""},
      {"ftp://a.test/x", mine, ""},  // the port is read as 0
      {"http://127.0.0.1:" + std::to_string(http_.Port() + 65536) + "/x", mine, ""},
      {"http://127.0.0.1:99999999999/x", mine, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + " with '" + c.header_text + "' through '" + c.proxy + "'");
    for (const int method : {0, 1}) {
      Vars vars;
      vars.header_text = c.header_text;
      const Vars before = vars;
      EXPECT_TRUE(RequestWith(vars, c.url, method, "p=1", c.proxy).empty());
      EXPECT_EQ(vars, before);
    }
  }
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(HttpRequestTest, AFailedSendStillCompletesEveryVariable) {
  // The request handle opens without the network; what fails later is no early failure.
  const std::string urls[] = {
      "http://no-such-host.invalid/x",
      "http://127.0.0.1:" + std::to_string(kvtest::FreePort()) + "/x",
      "https://127.0.0.1:" + std::to_string(http_.Port()) + "/x",  // no TLS there
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    Vars vars;
    EXPECT_TRUE(RequestWith(vars, url, 1, "p=1").empty());
    EXPECT_EQ(vars.header_text,
              "X-Mine: 1\r\nAccept: */*\r\nReferer: " + url +
                  "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"
                  "\r\nCookie: a=1; b = 2");
    EXPECT_EQ(AsText(vars.post_bytes), "p=1");
    EXPECT_EQ(vars.returned_headers, kBlankHeaders);
    EXPECT_EQ(vars.returned_cookies, "");
    EXPECT_EQ(vars.cookie_text, "a=1; b=2");
  }
}

}  // namespace
}  // namespace web
