// URL parts: the host, port and path of a URL text, found by cutting the text at the scheme
// markers "http://" and "https://" and at "/", ":" and "." (no URL grammar). Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "web/types.h"

namespace web {

// Returns the host of `url` in lower case, "" when there is none. Without `levelCount` the host
// follows the first "http://" (or a leading "https://"); with it, all scheme markers are removed
// and the host keeps `levelCount` + 2 dot levels (+ 1 with `mainDomainOnly`). `mainDomainOnly`
// without a level count keeps the last two dot pieces; a ":port" is cut off unless `keepPort`.
// Lower case folds exactly A-Z, walking code page 936 characters (trail bytes stay).
Text UrlHost(std::string_view url, bool mainDomainOnly = false, bool keepPort = false,
             std::optional<int> levelCount = std::nullopt);

// Returns the number after the last ":" of the host with its port; else 443 when `url` begins
// with "https" (any case) and 80 otherwise. No range test: a value above 65535 is passed on.
// When the text after that ":" is no plain number, its leading decimal digits count (no sign),
// 0 when there are none, and a digit run beyond INT_MAX reads as INT_MAX.
int UrlPort(std::string_view url);

// Returns the text of `url` (case kept) from the first "/" behind its host to the end, query and
// fragment included; "/" when there is none. Never empty. The host is looked for behind a leading
// scheme marker, so a host such as 'p' or 'http' is not found inside "http://" itself.
Text UrlPath(std::string_view url);

}  // namespace web
