// The platform calls take the text with an explicit length rather than -1: a string_view carries
// no terminating zero, and copying the text only to add one would cost a pass over it. The zero
// unit or byte that -1 would have converted is added here instead; the results are the same.
#include "web/codepage.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"

namespace web {
namespace {

// Units of UTF-16 with their terminating zero unit; empty when the platform refused.
std::u16string ToUnits(std::string_view text, platform::UINT code_page) {
  const std::size_t end = std::min(text.find('\0'), text.size());
  if (end > INT_MAX) return {};
  if (end == 0) {
    // "" is zero-terminated, so the platform converts the zero alone (or refuses the page).
    const int n = platform::MultiByteToWideChar(code_page, 0, "", -1, nullptr, 0);
    return n == 1 ? std::u16string(1, u'\0') : std::u16string();
  }
  const int length = static_cast<int>(end);
  const int n = platform::MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string units(static_cast<std::size_t>(n) + 1, u'\0');
  if (platform::MultiByteToWideChar(code_page, 0, text.data(), length, units.data(), n) != n) {
    return {};
  }
  return units;
}

// Text of `units` (without a terminating zero unit) in `code_page`; "" when the platform refused.
Text FromUnits(std::u16string_view units, platform::UINT code_page) {
  if (units.empty() || units.size() > INT_MAX) return Text();
  const int length = static_cast<int>(units.size());
  const int m = platform::WideCharToMultiByte(code_page, 0, units.data(), length, nullptr, 0,
                                              nullptr, nullptr);
  if (m <= 0) return Text();
  Text out(static_cast<std::size_t>(m), '\0');
  if (platform::WideCharToMultiByte(code_page, 0, units.data(), length, out.data(), m, nullptr,
                                    nullptr) != m) {
    return Text();
  }
  return out;  // no unit but the zero unit becomes a zero byte, so the text ends here
}

}  // namespace

Bytes MultiByteToWide(std::string_view text, std::optional<int> codePage) {
  const std::u16string units =
      ToUnits(text, static_cast<platform::UINT>(codePage.value_or(platform::CP_UTF8)));
  Bytes wide(units.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (!units.empty()) std::memcpy(wide.data(), units.data(), wide.size());
  } else {
    for (std::size_t k = 0; k < units.size(); ++k) {
      wide[2 * k] = static_cast<std::uint8_t>(units[k] & 0xFF);
      wide[2 * k + 1] = static_cast<std::uint8_t>(units[k] >> 8);
    }
  }
  return wide;
}

Text WideToMultiByte(const Bytes& wide, std::optional<int> codePage) {
  std::u16string units(wide.size() / 2, u'\0');  // a trailing odd byte is no whole unit
  if constexpr (std::endian::native == std::endian::little) {
    if (!units.empty()) std::memcpy(units.data(), wide.data(), units.size() * 2);
  } else {
    for (std::size_t k = 0; k < units.size(); ++k) {
      units[k] = static_cast<char16_t>(wide[2 * k] | wide[2 * k + 1] << 8);
    }
  }
  units.resize(std::min(units.find(u'\0'), units.size()));  // up to the first zero unit
  return FromUnits(units, static_cast<platform::UINT>(codePage.value_or(platform::CP_ACP)));
}

Text Utf8To936(std::string_view text) {
  // The same as WideToMultiByte(MultiByteToWide(text), 936), without the byte buffer between.
  std::u16string units = ToUnits(text, platform::CP_UTF8);
  if (!units.empty()) units.pop_back();  // the terminating zero unit
  return FromUnits(units, 936);
}

}  // namespace web
