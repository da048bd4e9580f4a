// The per-user cookie store behind the platform's cookie functions and behind requests made
// without INTERNET_FLAG_NO_COOKIES (see cookie_jar.h). Persistent cookies live in
// $XDG_DATA_HOME/kestrovane/cookies.sqlite, shared by all processes of the user; session cookies
// live in this process only. Every function is safe to call from several threads at once.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform {

// InternetGetCookieExA flag: include HttpOnly cookies in the answer.
inline constexpr DWORD INTERNET_COOKIE_HTTPONLY = 0x00002000;

// Most cookies kept for one registrable domain (its subdomains included); the oldest go first.
inline constexpr int kMaxCookiesPerDomain = 180;
// Most cookies kept in all; the oldest go first.
inline constexpr int kMaxCookies = 5000;

// Stores, replaces or deletes (an expiry in the past) one cookie for an http or https `url`.
// `cookie_data` is "value; expires=...; max-age=...; path=/; domain=.x; secure; httponly" when
// `cookie_name` is not empty, else "name=value; attributes". A cookie is refused (FALSE,
// ERROR_INVALID_PARAMETER) when the URL is not http(s), the name is empty or holds "=", ";" or a
// control character, name and value exceed 4096 bytes, the domain is one the host does not
// domain-match or a public suffix other than the host itself (an IP host takes no domain but
// its own), or it is secure and the URL is not https. The caller acts for the user: HttpOnly
// cookies may be set, replaced and deleted. A persistent cookie fails with ERROR_ACCESS_DENIED
// when the database cannot be opened or written.
BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookie_name, LPCSTR cookie_data);

// Writes the cookies sent to `url` as "name=value; name=value" (longer paths first, then older
// first), HttpOnly cookies left out; a non-empty `cookie_name` keeps only cookies of that name.
// On success *size becomes the length without the terminating zero. With a null `cookie_data`
// only the size needed (terminating zero included) is reported, and the call succeeds. Fails,
// leaving the buffer untouched, with ERROR_INSUFFICIENT_BUFFER (*size set to the size needed),
// ERROR_NO_MORE_ITEMS (no matching cookie) or ERROR_INVALID_PARAMETER (null URL or size, or a
// URL that is not http(s)).
BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookie_name, LPSTR cookie_data, LPDWORD size);

// As InternetGetCookieA; with INTERNET_COOKIE_HTTPONLY in `flags` HttpOnly cookies are included.
// Other flags are ignored; a non-null `reserved` fails with ERROR_INVALID_PARAMETER.
BOOL InternetGetCookieExA(LPCSTR url, LPCSTR cookie_name, LPSTR cookie_data, LPDWORD size,
                          DWORD flags, LPVOID reserved);

// Returns the database file the store uses now: $XDG_DATA_HOME/kestrovane/cookies.sqlite when
// XDG_DATA_HOME is an absolute path, else ~/.local/share/kestrovane/cookies.sqlite; empty when
// no home directory is known. The environment is read on every call, so a process that changes
// XDG_DATA_HOME moves to another store, with session cookies of its own.
std::string CookieStorePath();

}  // namespace platform
