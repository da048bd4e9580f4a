// Both ask the kernel directly: binding port 0 lets it pick, and a connect attempt is the only
// sure sign that a server has started listening.
#include "tests/support/ports.h"

#include <cstdint>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace kvtest {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

int FreePort() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t length = sizeof addr;
  int port = 0;
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(sock);
  return port;
}

bool Accepts(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return ok;
}

}  // namespace kvtest
