// An HTTP or HTTPS server on 127.0.0.1 for tests (cpp-httplib underneath): it records every request
// exactly as received and answers with replies the test programs per path. All methods are safe to
// call from any thread while the server runs; handlers run on the server's own threads.
//
//   kvtest::TestHttpServer server;                          // http, free port
//   server.Serve("/a", kvtest::Reply::Text("hello").WithHeader("Set-Cookie", "a=1"));
//   server.Handle("/b", [](const kvtest::RecordedRequest& r) { return kvtest::Reply::Text(r.body);
//   });
//   ... request server.Url("/a") ...
//   EXPECT_EQ(server.LastRequest().Header("User-Agent"), "x");
//
// For https, pass a certificate (TestCertificates::Get().Server()) and trust the test CA with
// ScopedTrustTestCa. Paths without a route get 404. Text content types are compressed when the
// request asks for it with Accept-Encoding (cpp-httplib does so); the default content type,
// application/octet-stream, never is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_tls.h"

namespace kvtest {

struct RecordedRequest {
  std::string method;                     // as on the request line
  std::string target;                     // as on the request line: path and query
  std::string path;                       // target without its query
  std::string version;                    // "HTTP/1.1"
  std::vector<std::string> header_lines;  // every header line, in order, byte for byte, no CRLF
  std::string body;                       // the body, de-chunked when sent chunked
  int connection = 0;                     // 1-based number of the connection it arrived on

  // Returns the value of the first header named `name` (any case), blanks around it removed;
  // empty when there is none.
  std::string Header(std::string_view name) const;
  // Returns how many header lines are named `name` (any case).
  int HeaderCount(std::string_view name) const;
  // Returns the header names in the order received, as written.
  std::vector<std::string> HeaderNames() const;
};

struct Reply {
  int status = 200;
  // Sent as given, in order after the server's own lines; repeats allowed (several Set-Cookie).
  // A Content-Type here replaces the default application/octet-stream.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not 0: the body is this many bytes of GeneratedByte(i), made while sending (body unused).
  std::uint64_t generated_size = 0;
  // Send the body with chunked transfer coding, in pieces of `chunk_size` bytes.
  bool chunked = false;
  std::size_t chunk_size = 1000;
  // When set: announce the full length, send only this many body bytes, then drop the connection.
  std::optional<std::uint64_t> close_after;

  // Shorthands for tables of cases: Reply::Text("hi").WithHeader("Set-Cookie", "a=1").
  static Reply Text(std::string body, int status = 200);
  static Reply Generated(std::uint64_t size);
  Reply& WithStatus(int code);
  Reply& WithHeader(std::string name, std::string value);
  Reply& WithChunks(std::size_t size = 1000);
  Reply& WithCloseAfter(std::uint64_t bytes);
};

// A reply of `status` with a Location header.
Reply Redirect(int status, std::string location);

// The byte at `index` of a generated body: a pattern that does not repeat every 256 bytes.
std::uint8_t GeneratedByte(std::uint64_t index);
// Returns true when `data` equals the generated body's bytes from `offset` on.
bool IsGenerated(const void* data, std::size_t size, std::uint64_t offset);

class TestHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Starts plain http on a free 127.0.0.1 port; throws std::runtime_error when it cannot.
  TestHttpServer();
  // Starts https with this certificate; throws std::runtime_error when it cannot.
  explicit TestHttpServer(const CertFiles& tls);
  // Stops accepting, drops open connections and joins every server thread.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const;
  bool IsTls() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" followed by `path`.
  std::string Url(std::string_view path) const;
  // The same with the host written "localhost" (the name the test certificate carries).
  std::string LocalhostUrl(std::string_view path) const;

  // Answers every request whose path (query excluded) is `path` with `reply`.
  void Serve(const std::string& path, Reply reply);
  // Answers every request whose path is `path` with what `handler` returns for it.
  void Handle(const std::string& path, Handler handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  // The latest request; throws std::runtime_error when there is none.
  RecordedRequest LastRequest() const;
  // How many connections have been accepted so far (TLS handshakes that failed included).
  int ConnectionCount() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
