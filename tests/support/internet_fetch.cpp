/*
 * Makes one GET to a test server through the platform internet layer and returns the body. The
 * session, connection and request handles are held by unique_ptrs, which close them in reverse
 * order of opening: request, then connection, then session.
 */
#include "tests/support/internet_fetch.h"

#include <memory>

#include "platform/internet.h"
#include "tests/support/http_test_server.h"

namespace kvtest {
namespace {

struct CloseHandle {
  void operator()(platform::HINTERNET handle) const { platform::InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, CloseHandle>;

}  // namespace

std::string FetchBody(const TestHttpServer& server, const std::string& path, platform::DWORD flags,
                      const std::string& headers, const std::string& host) {
  using namespace platform;
  flags |= INTERNET_FLAG_RELOAD;
  if (server.IsTls()) flags |= INTERNET_FLAG_SECURE;
  const Handle session(InternetOpenA("kv-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  const Handle connection(InternetConnectA(session.get(), host.c_str(),
                                           static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                           nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  const Handle request(HttpOpenRequestA(connection.get(), "GET", path.c_str(), "HTTP/1.1", nullptr,
                                        nullptr, flags, 0));
  std::string body;
  // The header length is passed explicitly, so the header string needs no terminating null.
  if (HttpSendRequestA(request.get(), headers.data(), static_cast<DWORD>(headers.size()), nullptr,
                       0)) {
    char buffer[1024];
    DWORD count = 0;
    // Reading stops on a failed read or on a zero count, which marks the end of the body.
    while (InternetReadFile(request.get(), buffer, sizeof buffer, &count) && count > 0) {
      body.append(buffer, count);
    }
  }
  return body;
}

}  // namespace kvtest
