// Takes arbitrary bytes apart as a URL with every UrlHost option combination, UrlPort and
// UrlPath, and checks the promises that hold for any text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "web/text.h"
#include "web/url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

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
      Check(web::FindText(host, ":") == -1);
      Check(std::string_view(with_port).starts_with(host));
    }
  }

  // The plain host is found again in the URL without regard to case.
  const web::Text host = web::UrlHost(url);
  Check(host.empty() || web::FindText(url, host, 1, true) != -1);

  Check(web::UrlPort(url) >= 0);

  const web::Text path = web::UrlPath(url);
  Check(path == "/" || (path.starts_with('/') && url.ends_with(path)));
  return 0;
}
