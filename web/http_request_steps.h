// The text steps of one HTTP request, apart from the network: the secure switch, the user agent,
// the completed request header lines, and the Set-Cookie items gathered from the raw response
// headers. Internal to the web-access library (HttpRequest calls them). Stateless; any thread.
#pragma once

#include <string_view>

#include "web/types.h"

namespace web::http_steps {

inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Returns true when the first five bytes of `url`, A-Z folded to lower case, are "https".
bool IsSecureUrl(std::string_view url);

// Returns true when `url` holds a byte below 0x20 (NUL, tab, CR, LF...): such a URL must not reach
// the Referer line, where it could end the line and start one of its own.
bool HasControlBytes(std::string_view url);

// Returns the user agent that a "User-Agent:" line of `headerText` names (the name in any case,
// the value trimmed, possibly empty); the default when no "User-Agent:" occurs in any case.
Text ChooseUserAgent(std::string_view headerText);

// Returns `headerText` completed, each test made on the text completed so far: "Accept: */*" when
// it is empty, else "\r\nAccept: */*" when it holds no "Accept:"; "\r\nReferer: " and `url`,
// "\r\nAccept-Language: zh-cn" and "\r\nContent-Type: application/x-www-form-urlencoded" when
// their names are absent (case-sensitive, anywhere in the text); "\r\nCookie: " and `cookieText`
// when that is not empty. The caller's text is kept byte for byte.
Text CompleteHeaders(std::string_view headerText, std::string_view url,
                     std::string_view cookieText);

// Returns `rawHeaders` up to its first zero byte (all of it without one), with every
// "Set-Cookie" in any mix of case written "Set-Cookie".
Text ReadRawHeaders(std::string_view rawHeaders);

// Returns one item per line (lines end at "\r\n") that holds "Set-Cookie", in order, joined by
// "; ": the trimmed text between "Set-Cookie:" and the first ";" after it, or for a line without
// ";" the trimmed line without its "Set-Cookie:" (any case). Empty items are kept.
Text GatherSetCookies(std::string_view rawHeaders);

}  // namespace web::http_steps
