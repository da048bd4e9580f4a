// tinyproxy run as a real HTTP proxy for tests: plain http requests are forwarded, https goes
// through CONNECT. One process per object, on a free 127.0.0.1 port, as the current user, with its
// configuration and log in a private directory. Safe to query from any thread.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/scratch_dir.h"

namespace kvtest {

class TestProxy {
 public:
  // Starts tinyproxy and waits until it accepts connections; throws std::runtime_error when it
  // does not come up.
  TestProxy();
  // Stops the process (SIGTERM, then SIGKILL) and waits for it.
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT", the form a proxy list takes.
  std::string Address() const;
  // The request lines the proxy has received so far, in order: "GET http://host:port/path
  // HTTP/1.1" for forwarded requests, "CONNECT host:port HTTP/1.1" for tunnels.
  std::vector<std::string> RequestLines() const;

 private:
  bool Start(int port);
  void Stop();

  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kvtest
