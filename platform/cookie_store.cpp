// The store applies RFC 6265 section 5.3 to a parsed cookie and keeps it in one of two places:
// the SQLite file (persistent cookies, shared with the user's other processes) or the session
// jar (this process only). Name, domain and path identify a cookie across both places, so a
// write removes the old cookie from both. Each operation runs under one process-wide mutex and,
// for the file, in one transaction that re-reads what it needs; nothing read from the file is
// cached, so other processes' writes are seen by the next operation.
#include "platform/cookie_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/cookie_db.h"
#include "platform/cookie_jar.h"
#include "platform/cookie_parser.h"
#include "platform/cookie_record.h"
#include "platform/cookie_rules.h"
#include "platform/cookie_session.h"

namespace platform {
namespace {

enum class SetResult { kStored, kRefused, kStoreFailed };

std::int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

// A cookie after the store's rules, ready to be kept; `expired` asks for a deletion instead.
struct Resolved {
  StoredCookie cookie;
  bool expired = false;
};

std::optional<Resolved> Resolve(const CookieUrl& url, ParsedCookie parsed, std::int64_t now) {
  Resolved r;
  StoredCookie& c = r.cookie;
  if (parsed.max_age) {
    // Max-Age wins over Expires; both are clamped below the session marker.
    if (*parsed.max_age <= 0) {
      r.expired = true;
    } else {
      c.expiry = std::min(now + *parsed.max_age, kSessionExpiry - 1);
    }
  } else if (parsed.expires) {
    c.expiry = std::min(*parsed.expires, kSessionExpiry - 1);
    r.expired = c.expiry <= now;
  }

  if (parsed.domain && !parsed.domain->empty()) {
    const std::string& domain = *parsed.domain;
    if (!DomainMatches(url.host, domain)) return std::nullopt;
    if (IsPublicSuffix(domain)) {
      // A public suffix may only name the host itself, which then gets a host-only cookie.
      if (domain != url.host) return std::nullopt;
      c.host_only = true;
    } else {
      c.host_only = false;
    }
    c.domain = domain;
  } else {
    c.host_only = true;
    c.domain = url.host;
  }

  // Only a secure page may set a secure cookie, so plain http cannot plant or replace one.
  if (parsed.secure && !url.secure) return std::nullopt;

  c.path = parsed.path ? std::move(*parsed.path) : DefaultPath(url.path);
  c.name = std::move(parsed.name);
  c.value = std::move(parsed.value);
  c.secure = parsed.secure;
  c.http_only = parsed.http_only;
  c.limit_domain = LimitDomain(c.domain);
  return r;
}

bool SameCookie(const StoredCookie& a, const StoredCookie& b) {
  return a.value == b.value && a.expiry == b.expiry && a.host_only == b.host_only &&
         a.secure == b.secure && a.http_only == b.http_only;
}

// The cookies of one data directory: its database (null while it cannot be opened) and the
// session cookies this process holds for it.
struct Store {
  std::unique_ptr<CookieDb> db;
  SessionJar session;
};

class Registry {
 public:
  static Registry& Get() {
    static Registry registry;
    return registry;
  }

  SetResult Set(const CookieUrl& url, ParsedCookie parsed) {
    std::int64_t now = NowSeconds();
    std::optional<Resolved> resolved = Resolve(url, std::move(parsed), now);
    if (!resolved) return SetResult::kRefused;
    bool persistent = !resolved->expired && !resolved->cookie.IsSession();
    std::lock_guard lock(mutex_);
    Store& store = Current(/*create_file=*/persistent);
    return Keep(store, std::move(*resolved), now);
  }

  // Fills `out` with the cookies sent to `url`, in the order of a Cookie header. False when the
  // database failed.
  bool Collect(const CookieUrl& url, bool include_http_only, std::string_view name,
               std::vector<StoredCookie>& out) {
    std::int64_t now = NowSeconds();
    std::vector<std::string_view> domains{url.host};
    if (!IsIpHost(url.host)) {
      std::string_view host = url.host;
      for (std::size_t dot = host.find('.'); dot != std::string_view::npos;
           dot = host.find('.', dot + 1)) {
        if (dot + 1 < host.size()) domains.push_back(host.substr(dot + 1));
      }
    }

    std::vector<StoredCookie> all;
    {
      std::lock_guard lock(mutex_);
      Store& store = Current(/*create_file=*/false);
      if (store.db && !store.db->CollectDomains(domains, now, all)) return false;
      for (std::string_view d : domains) store.session.CollectDomain(d, all);
    }

    out.clear();
    for (StoredCookie& c : all) {
      if (c.host_only && c.domain != url.host) continue;
      if (!PathMatches(url.path, c.path)) continue;
      if (c.secure && !url.secure) continue;
      if (c.http_only && !include_http_only) continue;
      if (!name.empty() && c.name != name) continue;
      out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const StoredCookie& a, const StoredCookie& b) {
      if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
      return a.creation < b.creation;
    });
    return true;
  }

 private:
  // The store of the data directory named by the environment now, its database opened if it
  // can be. Only a persistent cookie creates the file: until then there is nothing in it to read
  // or replace. A store left behind closes its file but keeps its session cookies.
  Store& Current(bool create_file) {
    std::string path = CookieStorePath();
    if (path != current_path_) {
      auto old = stores_.find(current_path_);
      if (old != stores_.end()) old->second.db.reset();
      current_path_ = path;
    }
    Store& store = stores_[path];
    if (!store.db && !path.empty() && (create_file || access(path.c_str(), F_OK) == 0)) {
      std::string directory = path.substr(0, path.rfind('/'));
      if (MakePrivateDirectory(directory)) store.db = CookieDb::Open(path);
    }
    return store;
  }

  std::int64_t NewCreation() {
    last_creation_ = std::max(NowMicros(), last_creation_ + 1);
    return last_creation_;
  }

  SetResult Keep(Store& store, Resolved resolved, std::int64_t now) {
    StoredCookie& c = resolved.cookie;
    bool persistent = !resolved.expired && !c.IsSession();
    if (!store.db) {
      return persistent ? SetResult::kStoreFailed : KeepInSession(store, std::move(resolved), now);
    }

    // Most writes leave the file as it is: a server repeating a cookie it set before, a session
    // cookie, a deletion of what the file does not hold. They need no write lock.
    std::optional<StoredCookie> in_file;
    if (!store.db->Find(c.domain, c.path, c.name, in_file)) return SetResult::kStoreFailed;
    if (persistent && in_file && SameCookie(*in_file, c)) return SetResult::kStored;
    if (!persistent && !in_file) return KeepInSession(store, std::move(resolved), now);

    CookieDb::Transaction tx(*store.db, /*write=*/true);
    if (!tx.ok() || !store.db->Find(c.domain, c.path, c.name, in_file) ||
        (in_file && !store.db->Remove(c.domain, c.path, c.name))) {
      return SetResult::kStoreFailed;
    }
    std::optional<std::int64_t> old_session = store.session.Remove(c.domain, c.path, c.name);
    if (!resolved.expired) {
      c.creation = in_file ? in_file->creation : old_session ? *old_session : NewCreation();
      std::string limit_domain = c.limit_domain;
      if (persistent) {
        if (!store.db->Insert(c)) return SetResult::kStoreFailed;
      } else {
        store.session.Add(std::move(c));
      }
      if (!EnforceLimits(store, limit_domain, now)) return SetResult::kStoreFailed;
    }
    return tx.Commit() ? SetResult::kStored : SetResult::kStoreFailed;
  }

  // Keeps a session cookie, or deletes one, when the file holds no cookie of that name, domain
  // and path.
  SetResult KeepInSession(Store& store, Resolved resolved, std::int64_t now) {
    StoredCookie& c = resolved.cookie;
    std::optional<std::int64_t> old = store.session.Remove(c.domain, c.path, c.name);
    if (resolved.expired) return SetResult::kStored;
    c.creation = old ? *old : NewCreation();
    std::string limit_domain = c.limit_domain;
    store.session.Add(std::move(c));
    return EnforceLimits(store, limit_domain, now) ? SetResult::kStored : SetResult::kStoreFailed;
  }

  bool EnforceLimits(Store& store, const std::string& limit_domain, std::int64_t now) {
    return Evict(store, &limit_domain, kMaxCookiesPerDomain, now) &&
           Evict(store, nullptr, kMaxCookies, now);
  }

  // Brings the cookies (of `limit_domain`, or all) down to `limit`: expired ones first, then the
  // oldest, whether in the file or in the session jar.
  bool Evict(Store& store, const std::string* limit_domain, std::int64_t limit, std::int64_t now) {
    std::int64_t count = 0;
    if (store.db && !store.db->Count(limit_domain, count)) return false;
    count += static_cast<std::int64_t>(store.session.Count(limit_domain));
    if (count <= limit) return true;
    if (store.db) {
      if (!store.db->PurgeExpired(limit_domain, now)) return false;
      if (!store.db->Count(limit_domain, count)) return false;
      count += static_cast<std::int64_t>(store.session.Count(limit_domain));
    }
    for (; count > limit; --count) {
      std::optional<StoredCookie> oldest_file;
      if (store.db && !store.db->Oldest(limit_domain, oldest_file)) return false;
      const StoredCookie* oldest_session = store.session.Oldest(limit_domain);
      if (oldest_session && (!oldest_file || oldest_session->creation < oldest_file->creation)) {
        StoredCookie key = *oldest_session;
        store.session.Remove(key.domain, key.path, key.name);
      } else if (oldest_file) {
        if (!store.db->Remove(oldest_file->domain, oldest_file->path, oldest_file->name)) {
          return false;
        }
      } else {
        break;
      }
    }
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, Store> stores_;
  std::string current_path_;
  std::int64_t last_creation_ = 0;
};

std::string JoinCookies(const std::vector<StoredCookie>& cookies) {
  std::string text;
  for (const StoredCookie& c : cookies) {
    if (!text.empty()) text += "; ";
    text += c.name;
    text += '=';
    text += c.value;
  }
  return text;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return kFalse;
}

BOOL GetCookies(LPCSTR url, LPCSTR cookie_name, LPSTR cookie_data, LPDWORD size,
                bool include_http_only) {
  if (!url || !size) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<CookieUrl> parts = ParseCookieUrl(url);
  if (!parts) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<StoredCookie> cookies;
  if (!Registry::Get().Collect(*parts, include_http_only, cookie_name ? cookie_name : "",
                               cookies)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (cookies.empty()) return Fail(ERROR_NO_MORE_ITEMS);
  std::string text = JoinCookies(cookies);
  auto needed = static_cast<DWORD>(text.size() + 1);
  if (!cookie_data) {
    *size = needed;
    return kTrue;
  }
  if (*size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(cookie_data, text.c_str(), needed);
  *size = needed - 1;
  return kTrue;
}

}  // namespace

std::string CookieStorePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home = HomeDirectory();
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  return base + "/kestrovane/cookies.sqlite";
}

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookie_name, LPCSTR cookie_data) {
  if (!url || !cookie_data) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<CookieUrl> parts = ParseCookieUrl(url);
  if (!parts) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<ParsedCookie> cookie = ParseCookieData(cookie_name ? cookie_name : "", cookie_data);
  if (!cookie) return Fail(ERROR_INVALID_PARAMETER);
  switch (Registry::Get().Set(*parts, std::move(*cookie))) {
    case SetResult::kStored:
      return kTrue;
    case SetResult::kRefused:
      return Fail(ERROR_INVALID_PARAMETER);
    case SetResult::kStoreFailed:
      break;
  }
  return Fail(ERROR_ACCESS_DENIED);
}

BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookie_name, LPSTR cookie_data, LPDWORD size) {
  return GetCookies(url, cookie_name, cookie_data, size, /*include_http_only=*/false);
}

BOOL InternetGetCookieExA(LPCSTR url, LPCSTR cookie_name, LPSTR cookie_data, LPDWORD size,
                          DWORD flags, LPVOID reserved) {
  if (reserved) return Fail(ERROR_INVALID_PARAMETER);
  return GetCookies(url, cookie_name, cookie_data, size, (flags & INTERNET_COOKIE_HTTPONLY) != 0);
}

std::string CookieHeaderFor(std::string_view url) {
  std::optional<CookieUrl> parts = ParseCookieUrl(url);
  std::vector<StoredCookie> cookies;
  if (!parts || !Registry::Get().Collect(*parts, /*include_http_only=*/true, {}, cookies)) {
    return {};
  }
  return JoinCookies(cookies);
}

void StoreSetCookie(std::string_view url, std::string_view set_cookie) {
  std::optional<CookieUrl> parts = ParseCookieUrl(url);
  std::optional<ParsedCookie> cookie = ParseSetCookie(set_cookie);
  if (parts && cookie) Registry::Get().Set(*parts, std::move(*cookie));
}

}  // namespace platform
