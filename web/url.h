// URL parts: the host, port and path of a URL text, found by cutting the text at the scheme
// markers "http://" and "https://" and at "/", ":" and "." (no URL grammar). Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "web/types.h"

namespace web {

// Returns the host in lower case ("" when none): behind the first "http://" (or a leading
// "https://"), only its last two dot labels with `mainDomainOnly`; or, when `levelCount` is given
// (0 included), the scheme-free host part cut to `levelCount` + 2 dot levels (+ 1 with
// `mainDomainOnly`). ":port" is cut off unless `keepPort`.
// Lower case folds exactly A-Z, walking code page 936 characters (trail bytes stay).
Text UrlHost(std::string_view url, bool mainDomainOnly = false, bool keepPort = false,
             std::optional<int> levelCount = std::nullopt);

// Returns the port after the last ":" of the host, else 443 for a URL beginning "https" (any
// case), else 80. No range test. Not a plain number: its leading digits count (no sign), 0 when
// there are none, INT_MAX when they exceed it.
int UrlPort(std::string_view url);

// Returns `url` (case kept) from the first "/" behind its host to the end, or "/"; never empty.
// The host is looked for behind a leading scheme marker, not inside it (a host 'p' or 'http').
Text UrlPath(std::string_view url);

}  // namespace web
