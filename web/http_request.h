// One HTTP or HTTPS request over the platform's internet functions, with browser-like default
// header lines, an optional proxy, and the response's cookies gathered and merged into the
// caller's cookie text. Calls share no state; concurrent calls need variables of their own.
#pragma once

#include <string_view>

#include "web/types.h"

namespace web {

// Sends `url` a POST (`method` 1) or a GET (any other value; only 0 sends no body, the others
// send `postBytes`, or `postText` when `postBytes` is empty, which is then stored into
// `postBytes`) and returns the response body, whatever the status. `headerText` receives the
// caller's lines completed with the Accept, Referer, Accept-Language, Content-Type and (for a
// non-empty `cookieText`) Cookie lines that were missing, exactly as sent; `returnedHeaders` the
// raw response headers (5000 blanks when they need 5000 bytes or more, or no response came);
// `returnedCookies` the name=value part of every Set-Cookie line, joined by "; ". A supplied
// `cookieText`, even empty, keeps the per-user cookie store out of the request and receives
// the returned cookies merged into it (both lose their blanks); an omitted one leaves cookies to
// the store. `proxy` routes the request through a proxy ("http=" put in front for http URLs).
// When the session, connection or request cannot be opened, and for a URL holding a byte below
// 0x20 or a port outside 1-65535, nothing is sent and nothing is written back: the result is
// empty. Out of memory likewise gives the empty result with nothing written back.
Bytes HttpRequest(std::string_view url, int method = 0, std::string_view postText = {},
                  Text* cookieText = nullptr, Text* returnedCookies = nullptr,
                  Text* headerText = nullptr, Text* returnedHeaders = nullptr,
                  bool noRedirect = false, Bytes* postBytes = nullptr, std::string_view proxy = {});

}  // namespace web
