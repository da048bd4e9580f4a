// Reading the proxy list a session is opened with. Pure functions; thread-safe.
//
// Syntax: entries separated by blanks or ';'. An entry is "[scheme=][proxy-scheme://]host[:port]":
// without "scheme=" it serves http and https URLs alike, "http=" only http URLs, "https=" only
// https URLs (an entry naming the URL's scheme wins over one that names none; the first of equals
// wins). "ftp=" entries are accepted and unused. The proxy itself is spoken to in plain http, or
// in TLS when written "https://"; the port defaults to 80 (443 for "https://"). Hosts are names
// or bracketed IPv6 addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ProxyServer {
  bool tls = false;  // the proxy is reached over TLS ("https://host:port")
  std::string host;  // a name, an IPv4 address, or an IPv6 address in brackets
  int port = 80;

  // The proxy as libcurl takes it: "http://host:port" or "https://host:port".
  std::string Url() const;
  bool operator==(const ProxyServer&) const = default;
};

struct ProxyList {
  std::optional<ProxyServer> http;   // for http URLs; none: direct
  std::optional<ProxyServer> https;  // for https URLs; none: direct

  // The proxy for a URL of this kind, or null when such URLs go direct.
  const ProxyServer* For(bool secure_url) const;
};

// Reads `text`; nullopt when an entry is malformed, names a scheme other than http, https or
// ftp (socks included: such traffic must not silently go direct), or no entry serves http or
// https.
std::optional<ProxyList> ParseProxyList(std::string_view text);

}  // namespace platform
