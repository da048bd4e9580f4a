// Placeholder until the per-user cookie store exists: no cookies are sent or kept.
#include "platform/cookie_jar.h"

namespace platform {

std::string CookieHeaderFor(std::string_view) { return {}; }
void StoreSetCookie(std::string_view, std::string_view) {}

}  // namespace platform
