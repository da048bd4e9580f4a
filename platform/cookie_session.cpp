/*
 * Holds session cookies grouped by exact domain, with a running total and a count per limit
 * domain. Remove and Add keep both counts in step, so Count needs no walk. The store calls Remove
 * before Add for a cookie's domain, path and name, and calls Oldest to pick what to evict.
 */
#include "platform/cookie_session.h"

#include <utility>

namespace platform {

std::optional<std::int64_t> SessionJar::Remove(std::string_view domain, std::string_view path,
                                               std::string_view name) {
  auto it = by_domain_.find(domain);
  if (it == by_domain_.end()) return std::nullopt;
  std::vector<StoredCookie>& cookies = it->second;
  for (auto c = cookies.begin(); c != cookies.end(); ++c) {
    if (c->path != path || c->name != name) continue;
    std::int64_t creation = c->creation;
    auto limit = per_limit_domain_.find(c->limit_domain);
    // A limit domain whose count reaches zero is erased, so Count reports 0 for it through its
    // not-found branch.
    if (limit != per_limit_domain_.end() && --limit->second == 0) per_limit_domain_.erase(limit);
    --count_;
    cookies.erase(c);
    // An emptied domain is dropped; `it` is not used after this.
    if (cookies.empty()) by_domain_.erase(it);
    return creation;
  }
  return std::nullopt;
}

void SessionJar::Add(StoredCookie cookie) {
  ++per_limit_domain_[cookie.limit_domain];
  ++count_;
  std::string domain = cookie.domain;
  by_domain_[std::move(domain)].push_back(std::move(cookie));
}

void SessionJar::CollectDomain(std::string_view domain, std::vector<StoredCookie>& out) const {
  auto it = by_domain_.find(domain);
  if (it == by_domain_.end()) return;
  out.insert(out.end(), it->second.begin(), it->second.end());
}

std::size_t SessionJar::Count(const std::string* limit_domain) const {
  if (!limit_domain) return count_;
  auto it = per_limit_domain_.find(*limit_domain);
  return it == per_limit_domain_.end() ? 0 : it->second;
}

const StoredCookie* SessionJar::Oldest(const std::string* limit_domain) const {
  // A linear walk: it only runs when a limit is exceeded, over a bounded jar.
  const StoredCookie* oldest = nullptr;
  for (const auto& [domain, cookies] : by_domain_) {
    for (const StoredCookie& c : cookies) {
      if (limit_domain && c.limit_domain != *limit_domain) continue;
      // The strict "<" keeps the first cookie met on a creation tie, walking domains in map order.
      // The returned pointer points into a vector and stays valid only until the next Add or
      // Remove.
      if (!oldest || c.creation < oldest->creation) oldest = &c;
    }
  }
  return oldest;
}

}  // namespace platform
