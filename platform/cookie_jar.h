// The seam between the request layer (platform/internet) and the per-user cookie store: requests
// made without INTERNET_FLAG_NO_COOKIES ask it what to send and hand it what the server set.
// Safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Returns the Cookie header value ("name=value; name=value") that a request to `url` carries,
// HttpOnly cookies included and secure ones only for https; empty when the store holds none.
std::string CookieHeaderFor(std::string_view url);

// Keeps what one Set-Cookie header value, received in a response from `url`, asks for
// (storing, replacing or deleting a cookie); refused cookies are dropped silently.
void StoreSetCookie(std::string_view url, std::string_view set_cookie);

}  // namespace platform
