// The platform calls take the text with an explicit length rather than -1: a string_view carries
// no terminating zero, and copying the text only to add one would cost a pass over it. The zero
// unit that -1 would have converted is added here instead; the results are the same.
#include "web/codepage.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/win_types.h"

namespace web {
namespace {

// UTF-16 units, the last of them the terminating zero unit; size 0 when the platform refused.
struct Units {
  std::unique_ptr<char16_t[]> data;
  std::size_t size = 0;
};

Units ToUnits(std::string_view text, platform::UINT code_page) {
  Units units;
  const std::size_t end = std::min(text.find('\0'), text.size());
  if (end > INT_MAX) return units;
  if (end == 0) {
    // "" is zero-terminated, so the platform converts the zero alone (or refuses the page).
    if (platform::MultiByteToWideChar(code_page, 0, "", -1, nullptr, 0) == 1) {
      units.data = std::make_unique<char16_t[]>(1);
      units.size = 1;
    }
    return units;
  }
  const int length = static_cast<int>(end);
  const int n = platform::MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return units;
  // Every unit but the last is written by the platform, so nothing needs clearing first.
  units.data = std::make_unique_for_overwrite<char16_t[]>(static_cast<std::size_t>(n) + 1);
  if (platform::MultiByteToWideChar(code_page, 0, text.data(), length, units.data.get(), n) != n) {
    return Units();
  }
  units.data[static_cast<std::size_t>(n)] = u'\0';
  units.size = static_cast<std::size_t>(n) + 1;
  return units;
}

// Texts of up to this many units are converted without a size query, into room on the stack for
// the longest result they can have, and their units are copied onto the stack: most conversions
// are of short texts, for which a second pass and two allocations would cost more than the work.
constexpr std::size_t kShortUnits = 256;
// The most bytes one unit becomes: three in UTF-8 (a surrogate pair's two units make four), at
// most two in code page 936.
constexpr std::size_t kMaxBytesPerUnit = 3;

// Text of `count` units (no terminating zero among them) in `code_page`; "" when the platform
// refused.
Text FromUnits(const char16_t* units, std::size_t count, platform::UINT code_page) {
  if (count == 0 || count > INT_MAX) return Text();
  const int length = static_cast<int>(count);
  if (count <= kShortUnits) {
    char buffer[kShortUnits * kMaxBytesPerUnit];
    const int m =
        platform::WideCharToMultiByte(code_page, 0, units, length, buffer,
                                      static_cast<int>(count * kMaxBytesPerUnit), nullptr, nullptr);
    if (m > 0) return Text(buffer, static_cast<std::size_t>(m));
    // Refused; asking again with the size query below gives the same answer, unless the room
    // was too small after all.
    if (platform::GetLastError() != platform::ERROR_INSUFFICIENT_BUFFER) return Text();
  }
  const int m =
      platform::WideCharToMultiByte(code_page, 0, units, length, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return Text();
  Text out(static_cast<std::size_t>(m), '\0');
  if (platform::WideCharToMultiByte(code_page, 0, units, length, out.data(), m, nullptr, nullptr) !=
      m) {
    return Text();
  }
  return out;  // no unit but the zero unit becomes a zero byte, so the text ends here
}

// Returns the number of whole units before the first zero unit of the UTF-16LE `bytes`.
std::size_t UnitsBeforeZero(const Bytes& bytes) {
  const std::size_t units = bytes.size() / 2;  // a trailing odd byte is no whole unit
  const std::uint8_t* p = bytes.data();
  std::size_t k = 0;
  // Four units at a time: a 16-bit lane is zero exactly when this sets its top bit.
  constexpr std::uint64_t kLow = 0x0001000100010001ULL;
  constexpr std::uint64_t kHigh = 0x8000800080008000ULL;
  for (; k + 4 <= units; k += 4) {
    std::uint64_t x;
    std::memcpy(&x, p + 2 * k, sizeof x);
    if (((x - kLow) & ~x & kHigh) != 0) break;
  }
  while (k < units && (p[2 * k] != 0 || p[2 * k + 1] != 0)) ++k;
  return k;
}

}  // namespace

Bytes MultiByteToWide(std::string_view text, std::optional<int> codePage) {
  const Units units =
      ToUnits(text, static_cast<platform::UINT>(codePage.value_or(platform::CP_UTF8)));
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(units.data.get());
    return Bytes(bytes, bytes + units.size * 2);
  } else {
    Bytes wide(units.size * 2);
    for (std::size_t k = 0; k < units.size; ++k) {
      wide[2 * k] = static_cast<std::uint8_t>(units.data[k] & 0xFF);
      wide[2 * k + 1] = static_cast<std::uint8_t>(units.data[k] >> 8);
    }
    return wide;
  }
}

Text WideToMultiByte(const Bytes& wide, std::optional<int> codePage) {
  const std::size_t count = UnitsBeforeZero(wide);
  if (count == 0) return Text();
  char16_t short_units[kShortUnits];
  std::unique_ptr<char16_t[]> long_units;
  char16_t* units = short_units;
  if (count > kShortUnits) {
    long_units = std::make_unique_for_overwrite<char16_t[]>(count);
    units = long_units.get();
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(units, wide.data(), count * 2);
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      units[k] = static_cast<char16_t>(wide[2 * k] | wide[2 * k + 1] << 8);
    }
  }
  return FromUnits(units, count, static_cast<platform::UINT>(codePage.value_or(platform::CP_ACP)));
}

Text Utf8To936(std::string_view text) {
  // The same as WideToMultiByte(MultiByteToWide(text), 936), without the byte buffer between.
  const Units units = ToUnits(text, platform::CP_UTF8);
  return units.size == 0 ? Text() : FromUnits(units.data.get(), units.size - 1, 936);
}

}  // namespace web
