/*
 * Checks an HTTP client layer with a WinINet-style C API against local plain and TLS test servers,
 * a test proxy and a test certificate authority. The checks cover verbs, header lines, bodies, raw
 * headers, redirects, proxy lists, certificates, connection reuse, threads and argument checks.
 * Fetch drives one request in the order the API needs: open a session, connect, open a request,
 * send, read until a zero-byte read, query the raw headers, then close all three through Handle.
 * Call gathers what to send, and Outcome keeps what each step returned. Each test gets a fresh
 * fixture with both servers and the trust setup, and RedirectTest adds redirect routes on top.
 */
#include "platform/internet.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <strings.h>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_tls.h"

namespace platform {
namespace {

using kvtest::RecordedRequest;
using kvtest::Redirect;
using kvtest::Reply;
using kvtest::TestHttpServer;

// Default flags for every Call and for the hand-built requests below; tests OR more flags into
// this value, such as INTERNET_FLAG_NO_AUTO_REDIRECT or INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS.
constexpr DWORD kHttpFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;

// Closes the handle it holds when it goes.
class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  // Copying is deleted so each handle has one owner and is closed once; a copy would close the
  // same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  // Gives up ownership without closing, so a test can close the handle itself and check the
  // result, or close it out of the usual order.
  HINTERNET release() { return std::exchange(handle_, nullptr); }

 private:
  HINTERNET handle_;
};

// One request to make: Call(&server, "/path").Verb("POST").Body("a=1").
struct Call {
  // The server is borrowed, not owned, and must outlive the Fetch that uses this Call; the path
  // defaults to the root.
  explicit Call(const TestHttpServer* to, std::string at = "/") : server(to), path(std::move(at)) {}
  // Each setter assigns and then returns *this through the comma operator, so setters chain in any
  // order.
  Call& Verb(std::string v) { return verb = std::move(v), *this; }
  Call& Headers(std::string h) { return headers = std::move(h), *this; }
  Call& Body(std::string b) { return body = std::move(b), *this; }
  Call& Flags(DWORD f) { return flags = f, *this; }
  Call& Agent(const char* a) { return agent = a, *this; }
  Call& Proxy(std::string p) { return proxy = std::move(p), *this; }

  const TestHttpServer* server;
  std::string path;
  std::string verb = "GET";
  std::string headers;
  std::string body;
  DWORD flags = kHttpFlags;  // INTERNET_FLAG_SECURE is added for an https server
  const char* agent = "kv-agent/1.0";
  // When set, Fetch opens its session with INTERNET_OPEN_TYPE_PROXY and this list; otherwise the
  // session connects directly.
  std::optional<std::string> proxy;
};

// What Fetch saw at each step; a step that is skipped leaves its defaults, so an unopened request
// leaves sent false and raw_headers empty.
struct Outcome {
  BOOL sent = kFalse;
  DWORD send_error = ERROR_SUCCESS;
  std::string body;
  std::vector<DWORD> read_sizes;  // every read that delivered bytes
  BOOL last_read = kFalse;        // the result of the read that delivered none
  DWORD read_error = ERROR_SUCCESS;
  std::optional<std::string> raw_headers;  // nullopt when the query failed

  // The status code of the raw headers' status line; 0 without headers.
  int Status() const {
    // A status line such as "HTTP/1.1 201 Created" holds the code at offsets 9 to 11, so substr(9,
    // 3) gives "201" and stoi gives 201; text shorter than 12 characters cannot hold a code and
    // yields 0.
    if (!raw_headers || raw_headers->size() < 12) return 0;
    return std::stoi(raw_headers->substr(9, 3));
  }
};

// One request the way the web library makes it: open, connect, open the request, send, read in
// 1024-byte pieces until a read delivers nothing, read the raw headers, close all three.
Outcome Fetch(const Call& call) {
  Outcome out;
  // For a proxy the list goes in as the proxy name and an empty string as the bypass list; a
  // direct session passes null for both.
  Handle session(
      InternetOpenA(call.agent, call.proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                    call.proxy ? call.proxy->c_str() : nullptr, call.proxy ? "" : nullptr, 0));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void; a null session is then passed on and fails the later calls.
  EXPECT_NE(session.get(), nullptr);
  Handle connection(InternetConnectA(session.get(), "127.0.0.1",
                                     static_cast<INTERNET_PORT>(call.server->Port()), nullptr,
                                     nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  EXPECT_NE(connection.get(), nullptr);
  // Taking INTERNET_FLAG_SECURE from the server lets one Call run against either the plain or the
  // TLS server.
  const DWORD flags = call.flags | (call.server->IsTls() ? INTERNET_FLAG_SECURE : 0);
  Handle request(HttpOpenRequestA(connection.get(), call.verb.c_str(), call.path.c_str(),
                                  "HTTP/1.1", nullptr, nullptr, flags, 0));
  EXPECT_NE(request.get(), nullptr);
  // Nothing below can run without a request handle, so the Outcome goes back with sent false and
  // no headers.
  if (request.get() == nullptr) return out;
  // Headers and body go in with explicit lengths, so neither needs a terminating zero and a body
  // may hold zero bytes, as the binary POST case does.
  out.sent =
      HttpSendRequestA(request.get(), call.headers.data(), static_cast<DWORD>(call.headers.size()),
                       call.body.data(), static_cast<DWORD>(call.body.size()));
  // The error is read at once, before the reads below can overwrite it.
  if (!out.sent) out.send_error = GetLastError();
  char buffer[1024];
  // Reading goes on even after a failed send, so tests can check that reading then fails too; the
  // loop ends only when a read reports zero bytes, whether that read succeeded or failed.
  for (;;) {
    // The count starts nonzero so the loop ends only if the read writes zero into it;
    // RefusesBadHandlesAndArguments and RefusedConnectionFailsTheSend check that a failing read
    // does set zero.
    DWORD count = 12345;
    out.last_read = InternetReadFile(request.get(), buffer, sizeof buffer, &count);
    if (!out.last_read) out.read_error = GetLastError();
    // The zero-byte read is the last one, so last_read and read_error describe it and read_sizes
    // never holds a zero.
    if (count == 0) break;
    out.read_sizes.push_back(count);
    out.body.append(buffer, count);
  }
  // A 5000-byte buffer: headers that need more make the query fail and leave raw_headers empty,
  // which HeadersTooLongForTheBufferLeaveItBlankButTheBodyComes relies on with a 6000-byte header.
  std::string headers(5000, ' ');
  DWORD length = 5000;
  // On success length is the text length without the terminating zero, so the substring drops the
  // unused blanks.
  if (HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length,
                     nullptr)) {
    out.raw_headers = headers.substr(0, length);
  }
  return out;
}

// trust_ is declared first, so it is set up before either server and torn down after both; https_
// presents the test server certificate.
class InternetTest : public ::testing::Test {
 protected:
  kvtest::ScopedTrustTestCa trust_;
  TestHttpServer http_;
  TestHttpServer https_{kvtest::TestCertificates::Get().Server()};
};

// The table pins Content-Length: an empty GET or OPTIONS sends none, an empty POST or PUT sends
// "0", and a GET with a body sends its length; the last body is built with an explicit length of 3
// so its zero byte is kept.
TEST_F(InternetTest, SendsEachVerbWithOrWithoutBody) {
  struct Case {
    const char* verb;
    std::string body;
    const char* content_length;  // the Content-Length line's value; "" for none
  };
  const Case kCases[] = {
      {"GET", "", ""},      {"GET", "a=1&b=2", "7"},  // a GET carries a body when given one
      {"POST", "a=1", "3"}, {"POST", "", "0"},       {"PUT", "", "0"},
      {"DELETE", "x", "1"}, {"OPTIONS", "", ""},     {"POST", std::string("\0\x01\xff", 3), "3"},
  };
  // Every case runs once over plain HTTP and once over TLS against the same route.
  for (TestHttpServer* server : {&http_, &https_}) {
    server->Serve("/verb", Reply::Text("answer"));
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.body.size()) + " bytes " +
                   server->Url(""));
      const Outcome out = Fetch(Call(server, "/verb").Verb(c.verb).Body(c.body));
      EXPECT_TRUE(out.sent);
      EXPECT_EQ(out.body, "answer");
      const RecordedRequest got = server->LastRequest();
      EXPECT_EQ(got.method, c.verb);
      EXPECT_EQ(got.target, "/verb");
      EXPECT_EQ(got.body, c.body);
      // Header returns "" for a missing header, which the table's "" entries stand for.
      EXPECT_EQ(got.Header("Content-Length"), c.content_length);
      // The layer adds neither a Content-Type nor an Expect line, even when a body is sent.
      EXPECT_EQ(got.HeaderCount("Content-Type"), 0);  // nothing of the layer's own
      EXPECT_EQ(got.HeaderCount("Expect"), 0);
    }
  }
}

// A HEAD answer has no body even though the route serves text, so the first read succeeds with
// zero bytes; the head still shows the served header.
TEST_F(InternetTest, HeadGetsTheHeadOnly) {
  http_.Serve("/head", Reply::Text("not sent for HEAD").WithHeader("X-Mark", "1"));
  const Outcome out = Fetch(Call(&http_, "/head").Verb("HEAD"));
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(out.body, "");
  EXPECT_TRUE(out.last_read);
  ASSERT_TRUE(out.raw_headers);
  EXPECT_NE(out.raw_headers->find("X-Mark: 1\r\n"), std::string::npos);
  EXPECT_EQ(http_.LastRequest().method, "HEAD");
}

// The expected lines show the rules: Host and User-Agent come first from the layer, the caller's
// blank line is dropped, trailing blanks are trimmed while inner ones stay, the caller's Host and
// Content-Length are replaced, repeats keep their order, and Content-Length comes last from the
// 4-byte body.
TEST_F(InternetTest, CallerLinesGoOutAsGivenWithHostAndLengthFromTheLayer) {
  http_.Serve("/h", Reply());
  const std::string headers =
      "Accept: text/html\r\n"
      "\r\n"
      "X-Spaced:   two  blanks \r\n"
      "X-Empty:\r\n"
      "x-lower: v\r\n"
      "Host: evil.example\r\n"
      "Content-Length: 999\r\n"
      "X-Repeat: 1\r\n"
      "X-Repeat: 2\r\n"
      "Cookie: mine=1\r\n";
  const Outcome out = Fetch(Call(&http_, "/h?q=1").Verb("POST").Headers(headers).Body("body"));
  ASSERT_TRUE(out.sent);
  const RecordedRequest got = http_.LastRequest();
  const std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(http_.Port()),
      "User-Agent: kv-agent/1.0",
      "Accept: text/html",
      "X-Spaced:   two  blanks",
      "X-Empty:",
      "x-lower: v",
      "X-Repeat: 1",
      "X-Repeat: 2",
      "Cookie: mine=1",
      "Content-Length: 4",
  };
  EXPECT_EQ(got.header_lines, expected);
  EXPECT_EQ(got.target, "/h?q=1");
  EXPECT_EQ(got.body, "body");
}

TEST_F(InternetTest, AddsNoLinesOfItsOwnBeyondHostAgentAndLength) {
  http_.Serve("/h", Reply());
  // Over 1 MiB a plain libcurl POST would ask "Expect: 100-continue" and wait for the answer.
  const std::string big(std::size_t{3} << 20, 'b');
  const Outcome out = Fetch(Call(&http_, "/h").Verb("POST").Body(big));
  ASSERT_TRUE(out.sent);
  const RecordedRequest got = http_.LastRequest();
  // Exactly three lines, in this order, even for a body this large.
  EXPECT_EQ(got.HeaderNames(), (std::vector<std::string>{"Host", "User-Agent", "Content-Length"}));
  EXPECT_EQ(got.body.size(), big.size());
  // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print both 3 MiB strings.
  EXPECT_TRUE(got.body == big);
}

// A caller's User-Agent line in any letter case replaces the session's, even with an empty value;
// a null or empty session agent sends no line at all.
TEST_F(InternetTest, UserAgentComesFromTheSessionUnlessALineCarriesOne) {
  struct Case {
    const char* agent;
    const char* headers;
    std::vector<std::string> lines;  // the User-Agent lines the server receives
  };
  const Case kCases[] = {
      {"Session/1", "", {"User-Agent: Session/1"}},
      {"Session/1", "User-Agent: Caller/2", {"User-Agent: Caller/2"}},
      {"Session/1", "user-agent: lower/3", {"user-agent: lower/3"}},
      {"Session/1", "User-Agent:", {"User-Agent:"}},
      {nullptr, "", {}},
      {"", "", {}},
  };
  http_.Serve("/ua", Reply());
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.agent ? c.agent : "(null)") + " / " + c.headers);
    const Outcome out = Fetch(Call(&http_, "/ua").Headers(c.headers).Agent(c.agent));
    ASSERT_TRUE(out.sent);
    std::vector<std::string> lines;
    for (const std::string& line : http_.LastRequest().header_lines) {
      // 11 is the length of "User-Agent:"; strncasecmp ignores case, so "user-agent:" lines are
      // counted too.
      if (line.size() >= 11 && strncasecmp(line.c_str(), "User-Agent:", 11) == 0) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// A bare LF, a bare CR, a control byte, a line without a colon and a folded continuation line each
// refuse the whole send with ERROR_HTTP_INVALID_HEADER.
TEST_F(InternetTest, RefusesHeaderLinesThatWouldInjectALine) {
  const char* const kCases[] = {
      "X-A: 1\nX-Injected: 2",        "X-A: 1\rX-Injected: 2", "Accept: */*\r\nX-A: a\x01z",
      "Accept: */*\r\nNo colon here", "X-A: 1\r\n Folded: 2",
  };
  http_.Serve("/never", Reply());
  for (const char* headers : kCases) {
    SCOPED_TRACE(headers);
    const Outcome out = Fetch(Call(&http_, "/never").Headers(headers));
    EXPECT_FALSE(out.sent);
    EXPECT_EQ(out.send_error, ERROR_HTTP_INVALID_HEADER);
    EXPECT_FALSE(out.last_read);
    EXPECT_EQ(out.body, "");
    EXPECT_FALSE(out.raw_headers.has_value());
  }
  // The server log stays empty across all five cases, so no part of any refused request went out.
  EXPECT_TRUE(http_.Requests().empty());
}

// Sizes range from empty to 5,000,000 bytes, with fixed, chunked and generated bodies over both
// servers.
TEST_F(InternetTest, DeliversBodiesOfEverySize) {
  struct Case {
    const char* name;
    Reply reply;
    std::size_t size;
  };
  const Case kCases[] = {
      {"empty", Reply(), 0},
      {"one byte", Reply::Text("x"), 1},
      {"2500 bytes", Reply::Text(std::string(2500, 'b')), 2500},
      {"chunked", Reply::Text(std::string(2500, 'c')).WithChunks(), 2500},
      {"chunked generated", Reply::Generated(3'000'000).WithChunks(70'000), 3'000'000},
      {"generated", Reply::Generated(5'000'000), 5'000'000},
  };
  for (TestHttpServer* server : {&http_, &https_}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " " + server->Url(""));
      server->Serve("/body", c.reply);
      const Outcome out = Fetch(Call(server, "/body"));
      EXPECT_TRUE(out.sent);
      EXPECT_TRUE(out.last_read);
      ASSERT_EQ(out.body.size(), c.size);
      // A generated reply is checked by its pattern from offset 0, since its body string is not
      // the content sent.
      if (c.reply.generated_size > 0) {
        EXPECT_TRUE(kvtest::IsGenerated(out.body.data(), out.body.size(), 0));
      } else {
        EXPECT_EQ(out.body, c.reply.body);
      }
      for (DWORD n : out.read_sizes) EXPECT_LE(n, 1024u);
      // Reads are at most 1024 bytes, so the count is at least the size rounded up to whole KiB:
      // 2500 bytes gives (2500 + 1023) / 1024 = 3 reads at least.
      EXPECT_GE(out.read_sizes.size(), (c.size + 1023) / 1024);
    }
  }
}

// 64 << 20 is 67,108,864 bytes; each piece is checked as it comes, so the body is never held
// whole.
TEST_F(InternetTest, Streams64MiBBodyIntact) {
  constexpr std::uint64_t kSize = std::uint64_t{64} << 20;
  https_.Serve("/big", Reply::Generated(kSize));
  Handle session(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectA(session.get(), "localhost",
                                     static_cast<INTERNET_PORT>(https_.Port()), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestA(connection.get(), "GET", "/big", "HTTP/1.1", nullptr, nullptr,
                                  kHttpFlags | INTERNET_FLAG_SECURE, 0));
  ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
  std::uint64_t total = 0;
  bool intact = true;
  char buffer[1024];
  DWORD count = 0;
  // The loop stops on a failed read or on a zero count, so the total, not the loop's end, shows
  // that the whole body arrived.
  while (InternetReadFile(request.get(), buffer, sizeof buffer, &count) && count > 0) {
    // total is this piece's offset in the generated stream, and once a piece fails the && skips
    // the checks after it.
    intact = intact && kvtest::IsGenerated(buffer, count, total);
    total += count;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(intact);
  EXPECT_EQ(count, 0u);
}

// The layer hands the body out unchanged even with a gzip Content-Encoding, and forwards the
// caller's Accept-Encoding line.
TEST_F(InternetTest, BodyIsHandedOutAsReceivedWithoutDecoding) {
  const std::string raw = "\x1f\x8b not really gzip";
  http_.Serve("/gz", Reply::Text(raw).WithHeader("Content-Encoding", "gzip"));
  const Outcome out = Fetch(Call(&http_, "/gz").Headers("Accept-Encoding: gzip, deflate"));
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(out.body, raw);
  EXPECT_EQ(http_.LastRequest().Header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(InternetTest, RawHeadersAreTheStatusAndHeaderLinesEachEndingInCrlf) {
  http_.Serve("/raw", Reply::Text("12345", 201)
                          .WithHeader("Set-Cookie", "a=1; path=/")
                          .WithHeader("Set-Cookie", "b=2")
                          .WithHeader("X-Thing", "value"));
  Handle session(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectA(session.get(), "127.0.0.1",
                                     static_cast<INTERNET_PORT>(http_.Port()), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestA(connection.get(), "GET", "/raw", "HTTP/1.1", nullptr, nullptr,
                                  kHttpFlags, 0));
  char buffer[5000];
  DWORD length = sizeof buffer;
  // Before the send there are no headers, so the query fails with ERROR_HTTP_HEADER_NOT_FOUND.
  EXPECT_FALSE(
      HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));

  // A zero-length probe fails with ERROR_INSUFFICIENT_BUFFER and sets length to the size needed,
  // terminating zero included.
  length = 0;
  EXPECT_FALSE(
      HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  const DWORD needed = length;

  length = sizeof buffer;
  ASSERT_TRUE(HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
  // A successful query reports the length without the terminating zero, one less than the probe's
  // size, and strlen agrees.
  EXPECT_EQ(length + 1, needed);
  EXPECT_EQ(std::strlen(buffer), length);
  const std::string raw(buffer, length);
  // Besides the route's lines the server adds Content-Length, Content-Type and Keep-Alive; the two
  // Set-Cookie lines stay separate, and a blank line ends the head.
  const std::string expected =
      "HTTP/1.1 201 Created\r\n"
      "Content-Length: 5\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Keep-Alive: timeout=5, max=5\r\n"
      "Set-Cookie: a=1; path=/\r\n"
      "Set-Cookie: b=2\r\n"
      "X-Thing: value\r\n"
      "\r\n";
  EXPECT_EQ(raw, expected);

  // One byte short of the terminating zero: refused, buffer untouched, size reported.
  std::memset(buffer, '#', sizeof buffer);
  length = needed - 1;
  EXPECT_FALSE(
      HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));

  // Exactly the probed size holds the text plus its zero, and the byte after the reported length
  // is that zero.
  length = needed;
  EXPECT_TRUE(HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
  EXPECT_EQ(std::string(buffer, length + 1), raw + '\0');
}

// The 6000-byte header cannot fit Fetch's 5000-byte buffer, so raw_headers is empty while the body
// still arrives.
TEST_F(InternetTest, HeadersTooLongForTheBufferLeaveItBlankButTheBodyComes) {
  http_.Serve("/huge", Reply::Text("body").WithHeader("X-Huge", std::string(6000, 'h')));
  const Outcome out = Fetch(Call(&http_, "/huge"));
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(out.body, "body");
  EXPECT_FALSE(out.raw_headers.has_value());
}

// A server whose /r/<n> redirects with status <n> to /final, which echoes the request.
class RedirectTest : public InternetTest {
 protected:
  // Routes are set on both servers: one redirect to /final per status, /final itself, and a path
  // with a blank that only an encoded redirect can reach.
  void SetUp() override {
    for (TestHttpServer* server : {&http_, &https_}) {
      for (int status : {301, 302, 303, 307, 308}) {
        server->Serve("/r/" + std::to_string(status), Redirect(status, "/final"));
      }
      server->Serve("/final", Reply::Text("final").WithHeader("X-Final", "yes"));
      server->Serve("/dir/fin al", Reply::Text("final"));
    }
  }
};

// 301, 302 and 303 turn a POST into a GET and drop its body, 303 also turns a PUT into a GET, 307
// and 308 keep both, a 302 keeps a PUT and a 301 keeps a DELETE; Content-Length goes with the body
// while the caller's Content-Type stays.
TEST_F(RedirectTest, FollowsEachStatusChangingMethodAsBrowsersDo) {
  struct Case {
    int status;
    const char* verb;
    const char* final_verb;
    bool body_kept;
  };
  const Case kCases[] = {
      {301, "POST", "GET", false},     {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {307, "POST", "POST", true},     {308, "POST", "POST", true}, {301, "GET", "GET", false},
      {303, "PUT", "GET", false},      {307, "PUT", "PUT", true},   {302, "PUT", "PUT", true},
      {301, "DELETE", "DELETE", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.verb);
    // GET cases send no body, so every body here belongs to a non-GET verb.
    const std::string body = std::string(c.verb) == "GET" ? "" : "k=v";
    const Outcome out = Fetch(Call(&http_, "/r/" + std::to_string(c.status))
                                  .Verb(c.verb)
                                  .Headers("Content-Type: text/plain")
                                  .Body(body));
    EXPECT_TRUE(out.sent);
    EXPECT_EQ(out.Status(), 200);
    EXPECT_EQ(out.body, "final");
    ASSERT_TRUE(out.raw_headers);
    EXPECT_NE(out.raw_headers->find("X-Final: yes\r\n"), std::string::npos);
    const std::vector<RecordedRequest> requests = http_.Requests();
    ASSERT_GE(requests.size(), 2u);
    // The request before the last is the hop that answered with the redirect.
    const RecordedRequest& hop = requests[requests.size() - 2];
    const RecordedRequest& final = requests.back();
    EXPECT_EQ(hop.method, c.verb);
    EXPECT_EQ(hop.body, body);
    EXPECT_EQ(final.path, "/final");
    EXPECT_EQ(final.method, c.final_verb);
    EXPECT_EQ(final.body, c.body_kept ? body : "");
    EXPECT_EQ(final.HeaderCount("Content-Length"), c.body_kept ? 1 : 0);
    EXPECT_EQ(final.Header("Content-Type"), "text/plain");
    EXPECT_EQ(final.connection, hop.connection);  // the hop's connection is reused
  }
}

// Unlike a POST, a GET with a body keeps that body across a 301.
TEST_F(RedirectTest, GetWithBodyKeepsItOnA301) {
  const Outcome out = Fetch(Call(&http_, "/r/301").Body("b"));
  EXPECT_EQ(out.body, "final");
  EXPECT_EQ(http_.LastRequest().method, "GET");
  EXPECT_EQ(http_.LastRequest().body, "b");
}

// With INTERNET_FLAG_NO_AUTO_REDIRECT the 302 itself, with its body, is the answer, and no second
// request is made.
TEST_F(RedirectTest, NoAutoRedirectReturnsTheRedirectItself) {
  http_.Serve("/stay", Reply::Text("redirect body", 302)
                           .WithHeader("Location", "/final")
                           .WithHeader("Set-Cookie", "r=1"));
  const Outcome out =
      Fetch(Call(&http_, "/stay").Flags(kHttpFlags | INTERNET_FLAG_NO_AUTO_REDIRECT));
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(out.Status(), 302);
  EXPECT_EQ(out.body, "redirect body");
  EXPECT_EQ(http_.Requests().size(), 1u);
}

TEST_F(RedirectTest, FollowsTwentyRedirectsAndReturnsTheTwentyFirst) {
  // /chain?n=K redirects to /chain?n=K+1 until K reaches the limit in ?end=.
  http_.Handle("/chain", [](const RecordedRequest& r) {
    const std::size_t n_at = r.target.find("n=");
    const std::size_t end_at = r.target.find("end=");
    // n_at + 2 skips "n=" and end_at + 4 skips "end="; stoi stops at the first non-digit, so
    // "/chain?end=20&n=3" gives end 20 and n 3.
    const int n = std::stoi(r.target.substr(n_at + 2));
    const int end = std::stoi(r.target.substr(end_at + 4));
    if (n == end) return Reply::Text("end of chain");
    return Redirect(302, "/chain?end=" + std::to_string(end) + "&n=" + std::to_string(n + 1));
  });
  // With end=20 the requests run from n=0 to n=20: 21 requests, the last one answered 200.
  const Outcome twenty = Fetch(Call(&http_, "/chain?end=20&n=0"));
  EXPECT_EQ(twenty.Status(), 200);
  EXPECT_EQ(twenty.body, "end of chain");
  EXPECT_EQ(http_.Requests().size(), 21u);

  // With end=21 the 21 requests run from n=0 to n=20 again, and the twenty-first answer's redirect
  // to n=21 is not followed, so the Outcome is that 302; the server log then holds 21 + 21
  // requests.
  const Outcome more = Fetch(Call(&http_, "/chain?end=21&n=0"));
  EXPECT_TRUE(more.sent);
  EXPECT_EQ(more.Status(), 302);
  ASSERT_TRUE(more.raw_headers);
  EXPECT_NE(more.raw_headers->find("Location: /chain?end=21&n=21\r\n"), std::string::npos);
  EXPECT_EQ(http_.Requests().size(), 21u + 21u);
}

// http to https is followed only with INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, https to http never,
// ftp never; a relative Location resolves against /dir/go, so "../final?x=1" reaches /final, and a
// blank in a Location is sent encoded.
TEST_F(RedirectTest, SchemeChangesFollowOnlyWhereAllowed) {
  struct Case {
    const char* name;
    TestHttpServer* from;
    std::string location;
    DWORD extra_flags;
    bool followed;
  };
  const Case kCases[] = {
      {"http to https", &http_, https_.Url("/final"), 0, false},
      {"http to https, allowed", &http_, https_.Url("/final"),
       INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, true},
      {"https to http", &https_, http_.Url("/final"), 0, false},
      {"https to http, flag set", &https_, http_.Url("/final"),
       INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, false},
      {"https to https", &https_, https_.LocalhostUrl("/final"), 0, true},
      {"http to another http port", &http_,
       "http://localhost:" + std::to_string(http_.Port()) + "/final", 0, true},
      {"to ftp", &http_, "ftp://127.0.0.1/file", 0, false},
      {"relative path", &http_, "../final?x=1", 0, true},
      {"path with a blank", &http_, "/dir/fin al", 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.from->Serve("/dir/go", Redirect(301, c.location));
    const Outcome out = Fetch(Call(c.from, "/dir/go").Flags(kHttpFlags | c.extra_flags));
    EXPECT_TRUE(out.sent);
    EXPECT_EQ(out.Status(), c.followed ? 200 : 301);
    EXPECT_EQ(out.body, c.followed ? "final" : "");
  }
  // The last plain request comes from the final case, whose blank reaches the server as %20.
  EXPECT_EQ(http_.LastRequest().target, "/dir/fin%20al");
}

TEST_F(RedirectTest, CredentialsStayWithTheFirstOrigin) {
  const std::string lines = "Authorization: Basic dTpw\r\nCookie: c=1\r\nX-Other: o";
  struct Case {
    std::string location;
    bool same_origin;
  };
  const Case kCases[] = {
      {"/final", true},
      {"http://localhost:" + std::to_string(http_.Port()) + "/final", false},
      {https_.Url("/final"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.location);
    http_.Serve("/go", Redirect(302, c.location));
    const Outcome out = Fetch(Call(&http_, "/go")
                                  .Headers(lines)
                                  .Flags(kHttpFlags | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS));
    EXPECT_EQ(out.body, "final");
    // A redirect to https lands on the TLS server, so that server's log holds the followed
    // request.
    const RecordedRequest got =
        c.location.rfind("https", 0) == 0 ? https_.LastRequest() : http_.LastRequest();
    EXPECT_EQ(got.path, "/final");
    EXPECT_EQ(got.HeaderCount("Authorization"), c.same_origin ? 1 : 0);
    EXPECT_EQ(got.HeaderCount("Cookie"), c.same_origin ? 1 : 0);
    EXPECT_EQ(got.Header("X-Other"), "o");
  }
}

TEST_F(InternetTest, ReachesServersThroughEachProxyListForm) {
  struct Case {
    const char* list;  // "P" stands for the proxy's address
    bool http_via_proxy;
    bool https_via_proxy;
  };
  const Case kCases[] = {
      {"P", true, true},
      {"http=P", true, false},
      {"https=P", false, true},
      {"http://P", true, true},
      {"http=http://P", true, false},
      {"ftp=127.0.0.1:1 https=P", false, true},
      {"http=P;https=P", true, true},
      {" https=P\t http=P ", true, true},
  };
  http_.Serve("/p", Reply::Text("via http"));
  https_.Serve("/p", Reply::Text("via https"));
  const std::string http_host = "127.0.0.1:" + std::to_string(http_.Port());
  const std::string https_host = "127.0.0.1:" + std::to_string(https_.Port());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    // A proxy of its own per case: connections kept from an earlier case cannot hide a request.
    kvtest::TestProxy proxy;
    std::string list = c.list;
    // Every 'P' is replaced by the proxy's address; the loop ends only if that address holds no
    // 'P' of its own.
    for (std::size_t at; (at = list.find('P')) != std::string::npos;) {
      list.replace(at, 1, proxy.Address());
    }
    EXPECT_EQ(Fetch(Call(&http_, "/p").Proxy(list)).body, "via http");
    EXPECT_EQ(Fetch(Call(&https_, "/p").Proxy(list)).body, "via https");
    std::vector<std::string> expected;
    // Plain HTTP goes to the proxy as a GET with the full URL, while HTTPS asks for a CONNECT
    // tunnel to the server.
    if (c.http_via_proxy) expected.push_back("GET http://" + http_host + "/p HTTP/1.1");
    if (c.https_via_proxy) expected.push_back("CONNECT " + https_host + " HTTP/1.1");
    EXPECT_EQ(proxy.RequestLines(), expected);
  }
}

// The entry named for the scheme wins whatever its place in the list.
TEST_F(InternetTest, NamedProxyWinsOverTheGeneralOne) {
  kvtest::TestProxy proxy;
  http_.Serve("/p", Reply::Text("ok"));
  // Port 1 on loopback refuses: reaching the server proves the general entry was not used.
  const Outcome out = Fetch(Call(&http_, "/p").Proxy("127.0.0.1:1 http=" + proxy.Address()));
  EXPECT_EQ(out.body, "ok");
  // Here the http entry points at the refusing port, so the send fails with
  // ERROR_INTERNET_CANNOT_CONNECT although the general entry would work.
  const Outcome refused = Fetch(Call(&http_, "/p").Proxy(proxy.Address() + " http=127.0.0.1:1"));
  EXPECT_FALSE(refused.sent);
  EXPECT_EQ(refused.send_error, ERROR_INTERNET_CANNOT_CONNECT);
}

// A certificate from an untrusted CA and one for another host name both fail the send with
// ERROR_INTERNET_SECURE_FAILURE, before any request reaches the server.
TEST_F(InternetTest, UnverifiableCertificatesFailTheSend) {
  const auto& certs = kvtest::TestCertificates::Get();
  TestHttpServer untrusted(certs.Untrusted());
  TestHttpServer wrong_host(certs.WrongHost());
  for (TestHttpServer* server : {&untrusted, &wrong_host}) {
    SCOPED_TRACE(server == &untrusted ? "untrusted CA" : "wrong host name");
    server->Serve("/", Reply::Text("secret"));
    const Outcome out = Fetch(Call(server));
    EXPECT_FALSE(out.sent);
    EXPECT_EQ(out.send_error, ERROR_INTERNET_SECURE_FAILURE);
    EXPECT_FALSE(out.last_read);
    EXPECT_EQ(out.body, "");
    EXPECT_FALSE(out.raw_headers.has_value());
    EXPECT_TRUE(server->Requests().empty());
  }
}

// With SSL_CERT_FILE removed the test CA is not trusted, so the fixture's own TLS server fails
// just like an untrusted one.
TEST_F(InternetTest, WithoutSslCertFileTheSystemStoreDoesNotKnowTheTestCa) {
  https_.Serve("/", Reply::Text("secret"));
  unsetenv("SSL_CERT_FILE");
  const Outcome out = Fetch(Call(&https_));
  EXPECT_FALSE(out.sent);
  EXPECT_EQ(out.send_error, ERROR_INTERNET_SECURE_FAILURE);
}

// The server closes after 30,000 of 100,000 bytes: those bytes arrive intact, the next read fails
// with ERROR_INTERNET_CONNECTION_ABORTED, and the head stays readable.
TEST_F(InternetTest, ServerClosingMidBodyEndsTheReadsWithAFailure) {
  for (TestHttpServer* server : {&http_, &https_}) {
    SCOPED_TRACE(server->Url(""));
    server->Serve("/cut", Reply::Generated(100'000).WithCloseAfter(30'000));
    const Outcome out = Fetch(Call(server, "/cut"));
    EXPECT_TRUE(out.sent);
    EXPECT_EQ(out.body.size(), 30'000u);
    EXPECT_TRUE(kvtest::IsGenerated(out.body.data(), out.body.size(), 0));
    EXPECT_FALSE(out.last_read);
    EXPECT_EQ(out.read_error, ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(out.Status(), 200);  // the head stays readable
  }
}

// Each Fetch opens and closes its own session, yet all five requests share one server connection.
TEST_F(InternetTest, ConnectionsAreReusedAcrossRequests) {
  for (TestHttpServer* server : {&http_, &https_}) {
    SCOPED_TRACE(server->Url(""));
    server->Serve("/again", Reply::Text("again"));
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Fetch(Call(server, "/again")).body, "again");
    }
    EXPECT_EQ(server->ConnectionCount(), 1);
  }
}

// Closing the session and connection first leaves the request readable, and its second read
// continues at offset 1024; dropping the request unfinished costs its connection, so /small needs
// a second one.
TEST_F(InternetTest, ClosingARequestMidBodyLeavesLaterRequestsWorking) {
  http_.Serve("/big", Reply::Generated(8'000'000));
  http_.Serve("/small", Reply::Text("small"));
  {
    Handle session(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    Handle connection(InternetConnectA(session.get(), "127.0.0.1",
                                       static_cast<INTERNET_PORT>(http_.Port()), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    Handle request(HttpOpenRequestA(connection.get(), "GET", "/big", nullptr, nullptr, nullptr,
                                    kHttpFlags, 0));
    ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    char buffer[1024];
    DWORD count = 0;
    ASSERT_TRUE(InternetReadFile(request.get(), buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 1024u);
    // The session and connection go first; the request still reads, then is dropped unfinished.
    EXPECT_TRUE(InternetCloseHandle(session.release()));
    EXPECT_TRUE(InternetCloseHandle(connection.release()));
    ASSERT_TRUE(InternetReadFile(request.get(), buffer, sizeof buffer, &count));
    EXPECT_TRUE(kvtest::IsGenerated(buffer, count, 1024));
  }
  EXPECT_EQ(Fetch(Call(&http_, "/small")).body, "small");
  EXPECT_EQ(http_.ConnectionCount(), 2);
}

// Eight threads alternate between the two servers and make 10 fetches each, so all 80 bodies must
// arrive whole; the atomic counter lets the threads count without a lock.
TEST_F(InternetTest, ConcurrentRequestsFromSeveralThreads) {
  http_.Serve("/t", Reply::Generated(200'000));
  https_.Serve("/t", Reply::Generated(200'000));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TestHttpServer* server = t % 2 == 0 ? &http_ : &https_;
      for (int i = 0; i < 10; ++i) {
        const Outcome out = Fetch(Call(server, "/t"));
        if (out.body.size() == 200'000 &&
            kvtest::IsGenerated(out.body.data(), out.body.size(), 0)) {
          ++good;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, 80);
}

TEST_F(InternetTest, EncodesBytesThatCannotStandInARequestTarget) {
  http_.Serve("/a b/\xC3\xA4", Reply());
  // A missing leading slash is added, the blank and the bytes above 0x7F are percent-encoded, the
  // control byte in the query becomes %01, and the fragment is not sent.
  const Outcome out = Fetch(Call(&http_, "a b/\xC3\xA4?q=\x01#frag"));
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(http_.LastRequest().target, "/a%20b/%C3%A4?q=%01");
}

TEST_F(InternetTest, RefusesBadHandlesAndArguments) {
  Handle session(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectA(session.get(), "127.0.0.1",
                                     static_cast<INTERNET_PORT>(http_.Port()), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  ASSERT_NE(connection.get(), nullptr);
  char buffer[16];
  DWORD count = 7;
  DWORD length = sizeof buffer;
  // An address the layer never handed out, for the invalid-handle cases.
  HINTERNET made_up = reinterpret_cast<HINTERNET>(std::uintptr_t{0x7777});
  HINTERNET s = session.get();
  HINTERNET c = connection.get();
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the call succeeded
    DWORD error;
  };
  const Case kCases[] = {
      {"open: preconfigured access", [] { return InternetOpenA("a", 0, nullptr, nullptr, 0); },
       ERROR_INVALID_PARAMETER},
      {"open: proxy without list",
       [] { return InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0); },
       ERROR_INVALID_PARAMETER},
      {"open: socks proxy",
       [] { return InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "socks=127.0.0.1:1080", "", 0); },
       ERROR_INVALID_PARAMETER},
      {"open: agent with a line break",
       [] { return InternetOpenA("a\r\nX: y", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0); },
       ERROR_INVALID_PARAMETER},
      {"connect: not a session",
       [&] { return InternetConnectA(c, "h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0); },
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
      {"connect: ftp service",
       [&] { return InternetConnectA(s, "h", 21, nullptr, nullptr, 1, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {"connect: host with a path",
       [&] {
         return InternetConnectA(s, "h/x", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
       },
       ERROR_INTERNET_INVALID_URL},
      {"connect: host with credentials",
       [&] {
         return InternetConnectA(s, "u@h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
       },
       ERROR_INTERNET_INVALID_URL},
      {"connect: empty host",
       [&] { return InternetConnectA(s, "", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0); },
       ERROR_INTERNET_INVALID_URL},
      {"request: verb with a blank",
       [&] { return HttpOpenRequestA(c, "G T", "/", nullptr, nullptr, nullptr, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {"request: HTTP/2",
       [&] { return HttpOpenRequestA(c, "GET", "/", "HTTP/2", nullptr, nullptr, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {"request: referrer with a line break",
       [&] { return HttpOpenRequestA(c, "GET", "/", nullptr, "a\nb", nullptr, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {"send: made-up handle", [&] { return HttpSendRequestA(made_up, nullptr, 0, nullptr, 0); },
       ERROR_INVALID_HANDLE},
      {"read: made-up handle", [&] { return InternetReadFile(made_up, buffer, 1, &count); },
       ERROR_INVALID_HANDLE},
      {"query: session handle",
       [&] { return HttpQueryInfoA(s, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr); },
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
      {"close: made-up handle", [&] { return InternetCloseHandle(made_up); }, ERROR_INVALID_HANDLE},
      {"close: null", [] { return InternetCloseHandle(nullptr); }, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last error is cleared first, so a stale code from an earlier case cannot pass the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(count, 0u);  // the read set its count before failing

  // A request reads nothing before it is sent and sends only once.
  Handle request(HttpOpenRequestA(connection.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  kHttpFlags, 0));
  http_.Serve("/", Reply::Text("root"));
  EXPECT_FALSE(InternetReadFile(request.get(), buffer, sizeof buffer, &count));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  EXPECT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
  EXPECT_FALSE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  EXPECT_EQ(http_.LastRequest().method, "GET");
  EXPECT_EQ(http_.LastRequest().target, "/");

  // A closed handle is gone for good.
  HINTERNET closed = request.release();
  EXPECT_TRUE(InternetCloseHandle(closed));
  EXPECT_FALSE(InternetCloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Port 1 on loopback refuses, so the send fails with ERROR_INTERNET_CANNOT_CONNECT, and a read
// after it fails and sets its count to zero.
TEST_F(InternetTest, RefusedConnectionFailsTheSend) {
  Handle session(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectA(session.get(), "127.0.0.1", 1, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(
      HttpOpenRequestA(connection.get(), "GET", "/", nullptr, nullptr, nullptr, kHttpFlags, 0));
  EXPECT_FALSE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  char buffer[8];
  DWORD count = 5;
  EXPECT_FALSE(InternetReadFile(request.get(), buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace platform
