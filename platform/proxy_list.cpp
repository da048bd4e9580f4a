#include "platform/proxy_list.h"

#include <algorithm>

#include "platform/header_lines.h"

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// (c | 0x20) folds ASCII upper case onto lower case, so one range test covers both 'A'..'Z' and
// 'a'..'z'.
bool IsAlnum(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsHex(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Accepts up to 253 letters, digits, '.', '-' and '_', not starting with '.' or '-'. Dotted IPv4
// addresses pass as names, while brackets and colons fail here.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') {
    return false;
  }
  for (char c : host) {
    if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// Checks only the shape: brackets around hex digits, '.' and at least two colons. "[::]" is the
// shortest host it accepts, at size 4.
bool IsBracketedIpv6(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  int colons = 0;
  for (char c : host.substr(1, host.size() - 2)) {
    if (c == ':') {
      ++colons;
    } else if (!IsHex(c) && c != '.') {
      return false;
    }
  }
  return colons >= 2;
}

// Reads "[proxy-scheme://]host[:port][/]".
std::optional<ProxyServer> ParseServer(std::string_view text) {
  ProxyServer server;
  if (StartsWithIgnoreCase(text, "http://")) {
    text.remove_prefix(7);
  } else if (StartsWithIgnoreCase(text, "https://")) {
    text.remove_prefix(8);
    server.tls = true;
    server.port = 443;
  } else if (text.find("://") != std::string_view::npos) {
    return std::nullopt;
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::size_t host_end = text.size();
  // A bracketed host runs through ']', so the colons inside the address are not taken as the port
  // separator.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host_end = close + 1;
  } else {
    // find gives npos when there is no colon, and min turns that into text.size(), so the host is
    // the whole text.
    host_end = std::min(text.find(':'), text.size());
  }
  const std::string_view host = text.substr(0, host_end);
  if (!IsHostName(host) && !IsBracketedIpv6(host)) return std::nullopt;
  server.host = std::string(host);
  std::string_view rest = text.substr(host_end);
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    // At most five digits, so the int cannot overflow before the range check. For example "99999"
    // reaches 99999 and is refused, and "0" is refused too.
    if (rest.empty() || rest.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : rest) {
      if (!IsDigit(c)) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    server.port = port;
  }
  return server;
}

}  // namespace

std::string ProxyServer::Url() const {
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
}

// The pointer is into this list and stays valid only while the list lives unchanged.
const ProxyServer* ProxyList::For(bool secure_url) const {
  const std::optional<ProxyServer>& server = secure_url ? https : http;
  return server ? &*server : nullptr;
}

std::optional<ProxyList> ParseProxyList(std::string_view text) {
  ProxyList named;
  std::optional<ProxyServer> generic;
  while (!text.empty()) {
    // For the last entry find gives npos: substr takes the rest and remove_prefix empties text.
    // Runs of separators give empty entries, which are skipped.
    const std::size_t end = text.find_first_of(" \t;");
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (entry.empty()) continue;

    std::optional<ProxyServer>* slot = &generic;
    std::string_view address = entry;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view scheme = entry.substr(0, equals);
      address = entry.substr(equals + 1);
      if (EqualsIgnoreCase(scheme, "http")) {
        slot = &named.http;
      } else if (EqualsIgnoreCase(scheme, "https")) {
        slot = &named.https;
      } else if (EqualsIgnoreCase(scheme, "ftp")) {
        // Entries in the ftp slot are still parsed, so they must be valid, but they are never
        // stored.
        slot = nullptr;
      } else {
        return std::nullopt;
      }
    }
    std::optional<ProxyServer> server = ParseServer(address);
    if (!server) return std::nullopt;
    // Only the first entry for each slot is kept; later ones must still parse but are dropped.
    if (slot != nullptr && !*slot) *slot = std::move(server);
  }
  // Order does not matter: "b http=a" and "http=a b" both give http a and https b.
  if (!named.http) named.http = generic;
  if (!named.https) named.https = generic;
  // An empty text or a list of only "ftp=" entries ends here.
  if (!named.http && !named.https) return std::nullopt;
  return named;
}

}  // namespace platform
