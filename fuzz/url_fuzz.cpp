// Takes arbitrary bytes apart as a URL with every UrlHost option combination, UrlPort and
// UrlPath, and checks the promises that hold for any text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "web/text.h"
#include "web/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte gives a level count; the rest is the URL.
  const int level = static_cast<std::int8_t>(data[0]);
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::optional<int> levels[] = {std::nullopt, level, INT_MAX, INT_MIN};
  for (const std::optional<int>& level_count : levels) {
    for (const bool main_domain_only : {false, true}) {
      const web::Text host = web::UrlHost(url, main_domain_only, false, level_count);
      const web::Text with_port = web::UrlHost(url, main_domain_only, true, level_count);
      CHECK(web::FindText(host, ":") == -1);
      CHECK(std::string_view(with_port).starts_with(host));
    }
  }

  // The plain host is found again in the URL without regard to case.
  const web::Text host = web::UrlHost(url);
  CHECK(host.empty() || web::FindText(url, host, 1, true) != -1);

  CHECK(web::UrlPort(url) >= 0);

  const web::Text path = web::UrlPath(url);
  CHECK(path == "/" || (path.starts_with('/') && url.ends_with(path)));
  return 0;
}
