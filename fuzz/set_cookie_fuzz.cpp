// Feeds arbitrary Set-Cookie header values to the parser and checks what it promises about any
// cookie it accepts: nothing in it could break a Cookie header line or the store's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/cookie_parser.h"

namespace {

bool CleanBytes(std::string_view s, std::string_view also_forbidden) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
    if (also_forbidden.find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  auto cookie = platform::ParseSetCookie(header);
  if (!cookie) return 0;
  CHECK(!cookie->name.empty());
  CHECK(cookie->name.size() + cookie->value.size() <= platform::kMaxCookieBytes);
  CHECK(CleanBytes(cookie->name, "=;"));
  CHECK(CleanBytes(cookie->value, ";"));
  CHECK(cookie->name.front() != ' ' && cookie->name.back() != ' ');
  if (cookie->path) {
    CHECK(!cookie->path->empty() && cookie->path->front() == '/');
    CHECK(cookie->path->size() <= platform::kMaxAttributeBytes);
    CHECK(cookie->path->find(';') == std::string::npos);
  }
  if (cookie->domain) {
    for (char c : *cookie->domain) CHECK(!(c >= 'A' && c <= 'Z') && c != ';');
  }
  if (cookie->max_age) {
    CHECK(*cookie->max_age <= (std::int64_t{1} << 53) &&
          *cookie->max_age >= -(std::int64_t{1} << 53));
  }
  return 0;
}
