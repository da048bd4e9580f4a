// The cookie as the store keeps it, shared by the in-memory session jar and the SQLite file.
// Plain data; no thread-safety of its own.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace platform {

// Expiry of a session cookie: it never expires while the process lives.
inline constexpr std::int64_t kSessionExpiry = std::numeric_limits<std::int64_t>::max();

// One stored cookie. Name, domain and path identify it; a new cookie with the same three
// replaces it and keeps its creation time (RFC 6265 section 5.3).
struct StoredCookie {
  std::string name;
  std::string value;
  std::string domain;  // the host for a host-only cookie, else the Domain attribute
  std::string path;
  std::string limit_domain;  // what the per-domain limit counts it under (see LimitDomain)
  std::int64_t expiry = kSessionExpiry;  // seconds since 1970
  std::int64_t creation = 0;             // microseconds since 1970; orders reads and evictions
  bool host_only = true;
  bool secure = false;
  bool http_only = false;

  bool IsSession() const { return expiry == kSessionExpiry; }
};

}  // namespace platform
