// One GET through the platform internet layer, opened and closed the way the web library does it,
// for tests and benchmarks that care about what the request carries rather than how the layer
// reads. Safe to call from any thread.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace kvtest {

class TestHttpServer;

// Requests `path` from `server` at `host` with INTERNET_FLAG_RELOAD | `flags` (and
// INTERNET_FLAG_SECURE for an https server), sending `headers` as the caller's header lines;
// returns the body read in 1024-byte pieces, empty when the request could not be sent.
std::string FetchBody(const TestHttpServer& server, const std::string& path,
                      platform::DWORD flags = 0, const std::string& headers = {},
                      const std::string& host = "127.0.0.1");

}  // namespace kvtest
