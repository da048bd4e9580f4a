// The session cookies of this process (those without Expires or Max-Age), kept in memory only.
// Not thread-safe: the cookie store serialises every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_record.h"

namespace platform {

class SessionJar {
 public:
  // Removes the cookie with this domain, path and name; returns its creation time if it was there.
  std::optional<std::int64_t> Remove(std::string_view domain, std::string_view path,
                                     std::string_view name);
  // Adds `cookie`; the caller has removed any cookie with the same domain, path and name.
  void Add(StoredCookie cookie);
  // Appends every cookie whose domain is exactly `domain` to `out`.
  void CollectDomain(std::string_view domain, std::vector<StoredCookie>& out) const;
  // Number of cookies, all of them or those counted under `limit_domain`.
  std::size_t Count(const std::string* limit_domain) const;
  // The oldest cookie (within `limit_domain` when given); nothing when there is none.
  const StoredCookie* Oldest(const std::string* limit_domain) const;

 private:
  std::map<std::string, std::vector<StoredCookie>, std::less<>> by_domain_;
  std::map<std::string, std::size_t, std::less<>> per_limit_domain_;
  std::size_t count_ = 0;
};

}  // namespace platform
