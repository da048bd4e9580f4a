// The parser follows RFC 6265 section 5.2 with the stricter points of its successor draft: names
// and values with control characters are refused (they would end up in a request header line),
// oversized cookies are refused and oversized attribute values are ignored. Dates are read by
// libcurl's curl_getdate, which knows every format servers send.
#include "platform/cookie_parser.h"

#include <curl/curl.h>

namespace platform {
namespace {

// Max-Age values are held to about 300 000 years so that adding them to a time cannot overflow.
constexpr std::int64_t kMaxAgeLimit = std::int64_t{1} << 53;

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimWsp(std::string_view s) {
  while (!s.empty() && IsWsp(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWsp(s.back())) s.remove_suffix(1);
  return s;
}

// Control characters other than the tab, which RFC 6265's successor refuses in names and values.
bool HasControl(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return true;
  }
  return false;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::optional<std::int64_t> ParseMaxAge(std::string_view v) {
  bool negative = !v.empty() && v.front() == '-';
  if (negative) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n < kMaxAgeLimit) n = n * 10 + (c - '0');
  }
  if (n > kMaxAgeLimit) n = kMaxAgeLimit;
  return negative ? -n : n;
}

std::optional<std::int64_t> ParseExpires(std::string_view v) {
  // A server tends to send one date many times over; reading it is most of a parse's cost.
  struct Memo {
    std::string text;
    std::optional<std::int64_t> time;
  };
  thread_local Memo memo[4];
  thread_local unsigned next = 0;
  for (const Memo& m : memo) {
    if (!m.text.empty() && m.text == v) return m.time;
  }
  std::string text(v);  // curl_getdate wants a terminated string
  time_t t = curl_getdate(text.c_str(), nullptr);
  // curl reports 1969-12-31 23:59:59 as 0, so -1 is a failure.
  std::optional<std::int64_t> time;
  if (t != -1) time = static_cast<std::int64_t>(t);
  memo[next++ % 4] = {std::move(text), time};
  return time;
}

// Applies the attributes "; a; b=c" to `cookie`; the last occurrence of each one wins.
void ParseAttributes(std::string_view rest, ParsedCookie& cookie) {
  while (!rest.empty()) {
    std::size_t semi = rest.find(';');
    std::string_view av = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);

    std::size_t eq = av.find('=');
    std::string_view name = TrimWsp(av.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : av.substr(eq + 1);
    value = TrimWsp(value);
    if (value.size() > kMaxAttributeBytes) continue;

    if (EqualsNoCase(name, "expires")) {
      if (auto t = ParseExpires(value)) cookie.expires = t;
    } else if (EqualsNoCase(name, "max-age")) {
      if (auto n = ParseMaxAge(value)) cookie.max_age = n;
    } else if (EqualsNoCase(name, "domain")) {
      if (value.empty()) continue;
      if (value.front() == '.') value.remove_prefix(1);
      std::string domain(value);
      for (char& c : domain) c = AsciiLower(c);
      cookie.domain = std::move(domain);
    } else if (EqualsNoCase(name, "path")) {
      // An invalid path is not skipped: it sets the default path, overriding an earlier one.
      if (!value.empty() && value.front() == '/') {
        cookie.path = std::string(value);
      } else {
        cookie.path.reset();
      }
    } else if (EqualsNoCase(name, "secure")) {
      cookie.secure = true;
    } else if (EqualsNoCase(name, "httponly")) {
      cookie.http_only = true;
    }
  }
}

bool AcceptableNameValue(std::string_view name, std::string_view value) {
  return !name.empty() && name.size() + value.size() <= kMaxCookieBytes && !HasControl(name) &&
         !HasControl(value);
}

std::string_view AfterSemicolon(std::string_view s, std::size_t semi) {
  return semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
}

// The cookie `name`=`value` with `attributes` applied; nullopt when name and value are not
// acceptable.
std::optional<ParsedCookie> MakeCookie(std::string_view name, std::string_view value,
                                       std::string_view attributes) {
  if (!AcceptableNameValue(name, value)) return std::nullopt;
  ParsedCookie cookie;
  cookie.name = name;
  cookie.value = value;
  ParseAttributes(attributes, cookie);
  return cookie;
}

}  // namespace

std::optional<ParsedCookie> ParseSetCookie(std::string_view header) {
  std::size_t semi = header.find(';');
  std::string_view pair = header.substr(0, semi);
  std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = TrimWsp(pair.substr(0, eq));
  std::string_view value = TrimWsp(pair.substr(eq + 1));
  return MakeCookie(name, value, AfterSemicolon(header, semi));
}

std::optional<ParsedCookie> ParseCookieData(std::string_view name, std::string_view data) {
  name = TrimWsp(name);
  if (name.empty()) return ParseSetCookie(data);
  if (name.find_first_of("=;") != std::string_view::npos) return std::nullopt;

  std::size_t semi = data.find(';');
  std::string_view value = TrimWsp(data.substr(0, semi));
  return MakeCookie(name, value, AfterSemicolon(data, semi));
}

}  // namespace platform
