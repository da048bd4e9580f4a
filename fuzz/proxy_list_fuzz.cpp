// Feeds arbitrary text to the proxy-list reader: it must never crash, and every list it accepts
// must name only proxies that the request layer can hand to libcurl as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/proxy_list.h"

namespace {

void CheckServer(const platform::ProxyServer& server) {
  if (server.host.empty() || server.port < 1 || server.port > 65535) std::abort();
  for (char c : server.host) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '/' || c == '@' || c == '#' || c == '?') std::abort();
  }
  const std::string url = server.Url();
  if (url.rfind(server.tls ? "https://" : "http://", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = platform::ParseProxyList(text);
  if (!list) return 0;
  if (!list->http && !list->https) std::abort();
  if (list->http) CheckServer(*list->http);
  if (list->https) CheckServer(*list->https);
  // Reading the same text again gives the same list.
  const auto again = platform::ParseProxyList(text);
  if (!again || again->http != list->http || again->https != list->https) std::abort();
  return 0;
}
