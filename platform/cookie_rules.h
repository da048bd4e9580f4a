// The matching rules of the cookie store (RFC 6265 sections 5.1.3, 5.1.4 and 5.3): which URL a
// cookie belongs to, which domains and paths match, and the public-suffix test from libpsl.
// Pure functions; safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The parts of an http or https URL that cookies care about.
struct CookieUrl {
  bool secure = false;  // the scheme is https
  std::string host;     // lower case, without user information or port; IPv6 keeps its brackets
  std::string path;     // from the first "/" up to "?" or "#"; "/" when the URL has none
};

// Takes apart an "http://" or "https://" URL (scheme in any case). Returns nothing for another
// scheme, an empty host, or a host holding blanks, control characters or URL delimiters.
std::optional<CookieUrl> ParseCookieUrl(std::string_view url);

// True for an IP address host: an IPv6 literal in brackets, or a name whose last label is a number
// (as URL parsers read "127.0.0.1" or "10.1"). Such hosts take no domain cookies but their own.
bool IsIpHost(std::string_view host);

// True when `host` domain-matches `domain`: equal, or a name ending in "." + domain.
bool DomainMatches(std::string_view host, std::string_view domain);

// The default cookie path for a request path: up to, not including, its last "/"; "/" when
// that leaves nothing.
std::string DefaultPath(std::string_view request_path);

// True when `request_path` path-matches `cookie_path`.
bool PathMatches(std::string_view request_path, std::string_view cookie_path);

// True when `domain` is a public suffix ("com", "co.uk", and any unlisted top-level name).
bool IsPublicSuffix(const std::string& domain);

// The domain the per-domain limit counts `host` under: its registrable domain ("example.com" for
// "a.b.example.com"), or the host itself when it has none (an IP address, a public suffix).
std::string LimitDomain(const std::string& host);

}  // namespace platform
