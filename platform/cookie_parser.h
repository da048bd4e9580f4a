// Parsing of Set-Cookie header values and of the cookie data that InternetSetCookieA takes, after
// RFC 6265 section 5.2. Pure functions over their arguments; safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Longest name plus value a cookie may have, as browsers allow.
inline constexpr std::size_t kMaxCookieBytes = 4096;
// Longest attribute value that is honoured; longer ones are ignored as browsers do.
inline constexpr std::size_t kMaxAttributeBytes = 1024;

// One cookie as the server (or caller) wrote it, before the store applies its rules.
struct ParsedCookie {
  std::string name;
  std::string value;
  std::optional<std::int64_t> expires;  // seconds since 1970 from a readable Expires attribute
  std::optional<std::int64_t> max_age;  // seconds from Max-Age; zero or less means already expired
  std::optional<std::string> domain;    // lower case, one leading dot removed; may end up empty
  std::optional<std::string> path;      // only when the last Path attribute begins with "/"
  bool secure = false;
  bool http_only = false;
};

// Parses a Set-Cookie header value "name=value; attr; attr=value". Returns nothing when the
// cookie is to be ignored: no "=" in its first part, an empty name, a control character in the
// name or value, or a name and value longer than kMaxCookieBytes together.
std::optional<ParsedCookie> ParseSetCookie(std::string_view header);

// Parses the cookie data of InternetSetCookieA. With a non-empty `name` the data is
// "value; attr; attr=value" (a value may hold "="); with an empty one it is read as a Set-Cookie
// value. Besides ParseSetCookie's rules, a name holding "=" or ";" is refused.
std::optional<ParsedCookie> ParseCookieData(std::string_view name, std::string_view data);

}  // namespace platform
