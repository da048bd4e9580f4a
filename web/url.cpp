#include "web/url.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

#include "web/cp936.h"
#include "web/text.h"

namespace web {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Folds A-Z to a-z and nothing else, stepping over double-byte characters so that a trail byte
// with the value of a letter stays: the same letters the case-insensitive search folds.
Text LowerAsciiLetters(std::string_view text) {
  Text lower(text);
  for (std::size_t i = 0; i < lower.size(); i += cp936::CharLength(lower, i)) {
    lower[i] = static_cast<char>(cp936::FoldAscii(static_cast<unsigned char>(lower[i])));
  }
  return lower;
}

// True when `text` begins with the lower-case ASCII `prefix`, letters compared without case.
bool BeginsWithAnyCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && LowerAsciiLetters(text.substr(0, prefix.size())) == prefix;
}

// The host when no level count is given: behind the first "http://" (or a leading "https://").
Text HostAfterScheme(Text t, bool main_domain_only) {
  if (t.empty() || t.back() != '/') t += '/';
  Text host;
  if (t.starts_with(kHttps)) {
    host = TextBetween(t, kHttps, "/");
  } else {
    if (FindText(t, kHttp) == -1) t.insert(0, kHttp);
    host = TextBetween(t, kHttp, "/");
  }
  if (main_domain_only) {
    const TextList labels = SplitText(host, ".");
    if (labels.size() >= 2) host = labels[labels.size() - 2] + "." + labels.back();
  }
  return host;
}

// The host when a level count is given: the text after the k-th dot counted from the end.
Text HostByLevels(Text t, bool main_domain_only, int level_count) {
  t = ReplaceText(ReplaceText(t, kHttp), kHttps);
  const int slash = FindText(t, "/");
  if (slash != -1) t.resize(static_cast<std::size_t>(slash - 1));
  // The dots, found in one pass rather than one backward search per level, so that a long host
  // with a huge level count stays linear. A dot in the last byte does not count.
  std::vector<std::size_t> dots;  // 0-based, in text order
  std::size_t at = 0;
  const TextList labels = SplitText(t, ".");
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    at += labels[i].size();
    if (at + 1 < t.size()) dots.push_back(at);
    ++at;
  }
  // 64-bit so that a level count near INT_MAX cannot overflow.
  const long long wanted =
      static_cast<long long>(std::max(level_count, 0)) + (main_domain_only ? 1 : 2);
  if (static_cast<long long>(dots.size()) < wanted) return t;
  return t.substr(dots[dots.size() - static_cast<std::size_t>(wanted)] + 1);
}

// Reads the leading decimal digits of `text`; 0 when there are none, INT_MAX at most.
int LeadingNumber(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (value > (INT_MAX - digit) / 10) return INT_MAX;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

Text UrlHost(std::string_view url, bool mainDomainOnly, bool keepPort,
             std::optional<int> levelCount) {
  Text t = LowerAsciiLetters(url);
  Text host = levelCount ? HostByLevels(std::move(t), mainDomainOnly, *levelCount)
                         : HostAfterScheme(std::move(t), mainDomainOnly);
  // The port goes last: the main-domain split and the dot count see it still attached.
  if (!keepPort) {
    const int colon = FindText(host, ":");
    if (colon != -1) host.resize(static_cast<std::size_t>(colon - 1));
  }
  return host;
}

int UrlPort(std::string_view url) {
  const Text host = UrlHost(url, false, true);
  const int colon = FindTextFromEnd(host, ":");
  if (colon != -1)
    return LeadingNumber(std::string_view(host).substr(static_cast<std::size_t>(colon)));
  return BeginsWithAnyCase(url, "https") ? 443 : 80;
}

Text UrlPath(std::string_view url) {
  const Text host = UrlHost(url);
  // Behind a leading scheme marker, where UrlHost read the host: a host such as 'p' must not be
  // found inside "http://" and make the path run from the marker's slashes.
  int from = 1;
  if (BeginsWithAnyCase(url, kHttps)) {
    from = static_cast<int>(kHttps.size()) + 1;
  } else if (BeginsWithAnyCase(url, kHttp)) {
    from = static_cast<int>(kHttp.size()) + 1;
  }
  // Without a host the slash search covers the whole URL.
  const int at = host.empty() ? 1 : FindText(url, host, from, true);
  const int slash = FindText(url, "/", at, true);
  if (slash == -1) return "/";
  return Text(url.substr(static_cast<std::size_t>(slash - 1)));
}

}  // namespace web
