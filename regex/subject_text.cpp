// The map keeps one byte offset per kStride code units and walks at most kStride - 1 units from
// there, so it costs a small fraction of the subject's memory. Each unit's byte count is asked of
// the same platform conversion that makes the Text form, once per unit value; the one character
// made of two units, a surrogate pair, becomes one default character ("?") there, and here its
// first half adds nothing and its second half that one byte.
#include "regex/subject_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/codepage.h"
#include "web/codepage.h"

namespace regex {
namespace {

constexpr std::size_t kStride = 32;

constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

using LengthTable = std::array<std::uint8_t, 0x10000>;

LengthTable BuildLengths() {
  LengthTable lengths{};
  for (unsigned u = 0; u < 0x10000; ++u) {
    const auto unit = static_cast<char16_t>(u);
    if (u < 0x80 || IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      lengths[u] = 1;  // ASCII as it is; a surrogate on its own becomes the default character
      continue;
    }
    const int n =
        platform::WideCharToMultiByte(platform::CP_ACP, 0, &unit, 1, nullptr, 0, nullptr, nullptr);
    lengths[u] = static_cast<std::uint8_t>(std::clamp(n, 0, 2));
  }
  return lengths;
}

const LengthTable& Lengths() {
  static const LengthTable lengths = BuildLengths();  // built once, thread-safe
  return lengths;
}

// The bytes of units [from, to) of `units` (whose first `count` are read) in the Text form.
std::size_t SpanBytes(const LengthTable& lengths, std::u16string_view units, std::size_t count,
                      std::size_t from, std::size_t to) {
  std::size_t bytes = 0;
  for (std::size_t k = from; k < to; ++k) {
    const char16_t u = units[k];
    if (IsHighSurrogate(u) && k + 1 < count && IsLowSurrogate(units[k + 1])) continue;
    bytes += lengths[u];
  }
  return bytes;
}

}  // namespace

SubjectText::SubjectText(const platform::Variant& subject) : units_(subject) {
  const std::u16string_view units = units_.string();
  unit_count_ = std::min(units.find(u'\0'), units.size());
  text_ = web::WideToMultiByte(platform::VariantToWideBytes(units_));
  checkpoints_.reserve(unit_count_ / kStride + 1);
  const LengthTable& lengths = Lengths();
  std::size_t offset = 0;
  for (std::size_t block = 0; block < unit_count_; block += kStride) {
    checkpoints_.push_back(offset);
    offset += SpanBytes(lengths, units, unit_count_, block, std::min(block + kStride, unit_count_));
  }
  checkpoints_.push_back(offset);  // the end, when unit_count_ is a multiple of kStride
}

std::size_t SubjectText::ByteOffset(long long index) const {
  if (index <= 0) return 0;
  if (static_cast<unsigned long long>(index) >= unit_count_) return text_.size();
  const auto unit = static_cast<std::size_t>(index);
  const std::size_t block = unit - unit % kStride;
  const std::size_t offset = checkpoints_[unit / kStride] +
                             SpanBytes(Lengths(), units_.string(), unit_count_, block, unit);
  return std::min(offset, text_.size());
}

}  // namespace regex
