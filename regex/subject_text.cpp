// The map keeps one byte offset per kStride code units and walks at most kStride - 1 units from
// there, so it costs a small fraction of the subject's memory. Each unit's byte count is asked of
// the same platform conversion that makes the Text form, once per unit value; the one character
// made of two units, a surrogate pair, becomes one default character ("?") there, and here its
// first half adds nothing and its second half that one byte.
//
// A subject is nearly always made from code page 936 bytes whose every character converts to one
// unit and back to the same bytes; then those bytes are the Text form, and one pass over them,
// checking each character against the unit that stands for it, gives the map as well. Which
// characters convert back to themselves is asked of the platform once, for every character.
#include "regex/subject_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/codepage.h"
#include "web/codepage.h"
#include "web/cp936.h"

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

// For each code page 936 character, the one unit it converts to, when that unit converts back to
// the character's own bytes; 0 when it does not (no character but the zero byte gives U+0000, and
// a source holds no zero byte).
struct RoundTrips {
  std::array<char16_t, 256> single{};     // a byte standing alone
  std::array<char16_t, 0x10000> pairs{};  // [lead << 8 | trail]
  bool ascii_as_is = true;                // bytes 01-7F convert to the units of the same values
};

char16_t RoundTrip(const char* bytes, int length) {
  char16_t units[2];
  if (platform::MultiByteToWideChar(936, 0, bytes, length, units, 2) != 1) return 0;
  char back[4];
  const int n =
      platform::WideCharToMultiByte(platform::CP_ACP, 0, units, 1, back, 4, nullptr, nullptr);
  if (n != length || std::memcmp(back, bytes, static_cast<std::size_t>(length)) != 0) return 0;
  return units[0];
}

RoundTrips BuildRoundTrips() {
  RoundTrips trips;
  for (unsigned b = 1; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    trips.single[b] = RoundTrip(&byte, 1);
    if (b < 0x80 && trips.single[b] != b) trips.ascii_as_is = false;
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!web::cp936::IsTrailByte(static_cast<unsigned char>(trail))) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      trips.pairs[lead << 8 | trail] = RoundTrip(pair, 2);
    }
  }
  return trips;
}

const RoundTrips& Trips() {
  static const RoundTrips trips = BuildRoundTrips();  // built once, thread-safe
  return trips;
}

// Returns how many of the first `limit` (at most 16) bytes at `bytes` are ASCII and equal to the
// units at `units`, in a row from the first; `units` and `bytes` must be readable for 16.
std::size_t AsciiAsUnits(const unsigned char* bytes, const char16_t* units, std::size_t limit) {
#if defined(__x86_64__)
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_cmpeq_epi16(_mm_unpacklo_epi8(b, zero),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(units)));
  const __m128i high = _mm_cmpeq_epi16(
      _mm_unpackhi_epi8(b, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)));
  // One bit a byte: equal to its unit (both bytes of the 16-bit lane agree) and below 0x80.
  const __m128i same = _mm_packs_epi16(low, high);
  const auto bits = static_cast<unsigned>(_mm_movemask_epi8(same)) &
                    ~static_cast<unsigned>(_mm_movemask_epi8(b)) & 0xFFFFu;
  const auto run = static_cast<std::size_t>(std::countr_one(bits));
  return std::min(run, limit);
#else
  std::size_t run = 0;
  while (run < limit && bytes[run] < 0x80 && units[run] == bytes[run]) ++run;
  return run;
#endif
}

}  // namespace

SubjectText::SubjectText(const platform::Variant& subject) : units_(subject) {
  const std::u16string_view units = units_.string();
  unit_count_ = std::min(units.find(u'\0'), units.size());
  BuildFromUnits();
}

SubjectText::SubjectText(const platform::Variant& subject, std::shared_ptr<const web::Text> source)
    : units_(subject) {
  // A source taken whole stands for every unit, so no unit is zero and all of them are read.
  unit_count_ = units_.string().size();
  if (source != nullptr && BuildFromSource(*source)) {
    text_ = std::move(source);
    return;
  }
  const std::u16string_view units = units_.string();
  unit_count_ = std::min(units.find(u'\0'), units.size());
  BuildFromUnits();
}

void SubjectText::BuildFromUnits() {
  const std::u16string_view units = units_.string();
  text_ =
      std::make_shared<const web::Text>(web::WideToMultiByte(platform::VariantToWideBytes(units_)));
  checkpoints_.clear();
  checkpoints_.reserve(unit_count_ / kStride + 1);
  const LengthTable& lengths = Lengths();
  std::size_t offset = 0;
  for (std::size_t block = 0; block < unit_count_; block += kStride) {
    checkpoints_.push_back(offset);
    offset += SpanBytes(lengths, units, unit_count_, block, std::min(block + kStride, unit_count_));
  }
  checkpoints_.push_back(offset);  // the end, when unit_count_ is a multiple of kStride
}

bool SubjectText::BuildFromSource(const web::Text& source) {
  const RoundTrips& trips = Trips();
  const char16_t* units = units_.string().data();
  const std::size_t count = unit_count_;
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const std::size_t n = source.size();
  std::vector<std::size_t> checkpoints;
  checkpoints.reserve(count / kStride + 1);
  std::size_t i = 0;  // the next byte
  std::size_t k = 0;  // the unit that must stand for the character there
  while (i < n) {
    if (k == count) return false;
    const std::size_t into = k % kStride;
    if (into == 0) checkpoints.push_back(i);
    if (trips.ascii_as_is && i + 16 <= n && k + 16 <= count) {
      // A run of ASCII, one byte a unit: a checkpoint within it lies as many bytes in as units.
      const std::size_t run = AsciiAsUnits(s + i, units + k, 16);
      if (run != 0) {
        if (into + run > kStride) checkpoints.push_back(i + (kStride - into));
        i += run;
        k += run;
        continue;
      }
    }
    // Characters one at a time up to the next checkpoint or run of ASCII.
    const std::size_t first = i;
    while (i < n && k < count) {
      if (i + 8 <= n && k + 4 <= count && k % kStride <= kStride - 4 &&
          web::cp936::EightLeadBytes(source.data() + i)) {
        // Eight lead-range bytes from a character's start: four double-byte characters (every
        // lead-range byte can trail), none of them past the next checkpoint.
        const auto pair = [&](std::size_t at) {
          return trips.pairs[static_cast<std::size_t>(s[at]) << 8 | s[at + 1]];
        };
        const char16_t e0 = pair(i);
        const char16_t e1 = pair(i + 2);
        const char16_t e2 = pair(i + 4);
        const char16_t e3 = pair(i + 6);
        if ((e0 == 0) | (e1 == 0) | (e2 == 0) | (e3 == 0) | (e0 != units[k]) |
            (e1 != units[k + 1]) | (e2 != units[k + 2]) | (e3 != units[k + 3])) {
          return false;
        }
        i += 8;
        k += 4;
        if (k % kStride == 0) break;
        continue;
      }
      const unsigned char b = s[i];
      char16_t expected;
      if (web::cp936::IsLeadByte(b) && i + 1 < n && web::cp936::IsTrailByte(s[i + 1])) {
        expected = trips.pairs[static_cast<std::size_t>(b) << 8 | s[i + 1]];
        i += 2;
      } else if (b < 0x80 && trips.ascii_as_is && i != first) {
        break;  // back to the runs of ASCII
      } else {
        expected = trips.single[b];
        i += 1;
      }
      if (expected == 0 || expected != units[k]) return false;
      ++k;
      if (k % kStride == 0) break;
    }
  }
  if (k != count) return false;
  checkpoints.push_back(i);  // the end, when unit_count_ is a multiple of kStride
  checkpoints_ = std::move(checkpoints);
  return true;
}

std::size_t SubjectText::ByteOffset(long long index) const {
  if (index <= 0) return 0;
  if (static_cast<unsigned long long>(index) >= unit_count_) return text_->size();
  const auto unit = static_cast<std::size_t>(index);
  const std::size_t block = unit - unit % kStride;
  const std::size_t offset = checkpoints_[unit / kStride] +
                             SpanBytes(Lengths(), units_.string(), unit_count_, block, unit);
  return std::min(offset, text_->size());
}

}  // namespace regex
