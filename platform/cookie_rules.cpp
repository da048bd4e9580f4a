/*
 * Splits http and https URLs into the scheme, host and path that cookies need, and answers the RFC
 * 6265 domain and path matching questions for the store. IsIpHost feeds DomainMatches and
 * LimitDomain, so numeric hosts never match parent domains and are counted under themselves.
 * Public-suffix answers come from one libpsl context, built on first use and kept for the life of
 * the process. Every other function works on its arguments alone.
 */
#include "platform/cookie_rules.h"

#include <libpsl.h>
#include <memory>

namespace platform {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsHexNumber(std::string_view s) {
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  for (char c : s.substr(2)) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Bytes a host may not hold: blanks, controls and the characters that delimit URL parts or
// would split a stored domain from its neighbours.
bool ForbiddenHostByte(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b == 0x7f) return true;
  switch (c) {
    case '/':
    case '\\':
    case '?':
    case '#':
    case '@':
    case '%':
    case ';':
    case ',':
    case '"':
    case '<':
    case '>':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

// libpsl's built-in context is static and must not be freed; only a context loaded from a file is
// released.
struct PslDeleter {
  void operator()(psl_ctx_t* psl) const {
    if (psl != psl_builtin()) psl_free(psl);
  }
};

// The newest list available: the system's public-suffix file when it is newer than the one
// compiled into libpsl.
const psl_ctx_t* Psl() {
  // Built once, on the first call; a function-local static makes that initialisation thread-safe.
  // A null result from psl_latest falls back to the built-in list.
  static const std::unique_ptr<psl_ctx_t, PslDeleter> psl = [] {
    psl_ctx_t* latest = psl_latest(nullptr);
    return std::unique_ptr<psl_ctx_t, PslDeleter>(latest ? latest
                                                         : const_cast<psl_ctx_t*>(psl_builtin()));
  }();
  return psl.get();
}

}  // namespace

std::optional<CookieUrl> ParseCookieUrl(std::string_view url) {
  CookieUrl parts;
  if (StartsWithNoCase(url, "https://")) {
    parts.secure = true;
    url.remove_prefix(8);
  } else if (StartsWithNoCase(url, "http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }

  std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : url.substr(end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host;
  // An IPv6 literal keeps its brackets, and anything after "]" (a port) is dropped. Inside the
  // brackets, only hex digits, ":" and "." are accepted.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != inner.npos) {
      return std::nullopt;
    }
  } else {
    // Drops a port: "Host:80" gives "Host", which is lowered to "host" below.
    host = authority.substr(0, authority.find(':'));
    for (char c : host) {
      if (ForbiddenHostByte(c) || c == '[' || c == ']') return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  parts.host.reserve(host.size());
  for (char c : host) parts.host.push_back(AsciiLower(c));

  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  parts.path = path.empty() ? "/" : std::string(path);
  return parts;
}

bool IsIpHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  // One trailing dot is ignored, so "10.0.0.1." is still an IP host. Only the last label is
  // tested.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return AllDigits(last) || IsHexNumber(last);
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // An IP host matches only a domain equal to it. The label-boundary check stops "badexample.com"
  // from matching "example.com".
  if (domain.empty() || host.size() <= domain.size() || IsIpHost(host)) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::string DefaultPath(std::string_view request_path) {
  // For example, "/a/b/c" gives "/a/b". "/a" and "/" give "/", because their last "/" is the first
  // byte. A path that does not start with "/" also gives "/".
  if (request_path.empty() || request_path.front() != '/') return "/";
  std::size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

bool PathMatches(std::string_view request_path, std::string_view cookie_path) {
  // With cookie path "/docs", "/docs" and "/docs/x" match but "/docsx" does not. A cookie path
  // ending in "/" matches any request path it prefixes.
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

bool IsPublicSuffix(const std::string& domain) {
  return psl_is_public_suffix(Psl(), domain.c_str()) != 0;
}

std::string LimitDomain(const std::string& host) {
  // IP hosts are counted under themselves without asking libpsl. A null from
  // psl_registrable_domain, for instance for a host that is itself a public suffix, also falls
  // back to the host.
  if (IsIpHost(host)) return host;
  const char* registrable = psl_registrable_domain(Psl(), host.c_str());
  return registrable ? std::string(registrable) : host;
}

}  // namespace platform
