// The map keeps two bits a code unit (two bytes, no byte) and the byte offset of every 64th unit,
// so a lookup is two population counts: a quarter of a byte a unit, and constant time however the
// positions are asked. Each unit's byte count is asked of the same platform conversion that makes
// the Text form, once per unit value; the one character made of two units, a surrogate pair,
// becomes one default character ("?") there, and here its first half adds nothing and its second
// half that one byte.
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
#include "regex/whole_units.h"
#include "web/codepage.h"
#include "web/cp936.h"

namespace regex {
namespace {

constexpr std::size_t kWordUnits = 64;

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

// Sets `count` (at most 63) bits from bit `first` on.
void SetBits(std::vector<std::uint64_t>& words, std::size_t first, unsigned count) {
  const std::uint64_t bits = (std::uint64_t{1} << count) - 1;
  const std::size_t shift = first % kWordUnits;
  words[first / kWordUnits] |= bits << shift;
  if (shift + count > kWordUnits) words[first / kWordUnits + 1] |= bits >> (kWordUnits - shift);
}

std::size_t WordCount(std::size_t units) { return (units + kWordUnits - 1) / kWordUnits; }

// For each code page 936 character, the one unit it converts to, when that unit converts back to
// the character's own bytes; 0 when it does not (no character but the zero byte gives U+0000, and
// a source holds no zero byte).
struct RoundTrips {
  std::array<char16_t, 256> single{};     // a byte standing alone
  std::array<char16_t, 0x10000> pairs{};  // [trail << 8 | lead]: see PairIndex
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
      trips.pairs[trail << 8 | lead] = RoundTrip(pair, 2);
    }
  }
  return trips;
}

const RoundTrips& Trips() {
  static const RoundTrips trips = BuildRoundTrips();  // built once, thread-safe
  return trips;
}

constexpr std::size_t kBlock = 16;  // bytes looked at in one step of the bulk pass

// The index of the pair of bytes at `at` in RoundTrips::pairs: trail << 8 | lead, which is what a
// little-endian 16-bit load reads there.
std::size_t PairIndex(const unsigned char* at) {
  return static_cast<std::size_t>(at[0]) | static_cast<std::size_t>(at[1]) << 8;
}

// Returns how many of the kBlock bytes at `bytes` are ASCII other than zero and equal to the units
// at `units`, in a row from the first; both must be readable for kBlock.
std::size_t AsciiAsUnits(const unsigned char* bytes, const char16_t* units) {
#if defined(__x86_64__)
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // Units above 0xFF (0x8000 and above as signed) saturate to FF or 00, neither of them a byte
  // that can pass below.
  const __m128i u = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)));
  const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, u)));
  const auto zero =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128())));
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(b));
  return static_cast<std::size_t>(std::countr_zero(~same | zero | high | 0x10000u));
#else
  std::size_t run = 0;
  while (run < kBlock && bytes[run] != 0 && bytes[run] < 0x80 && units[run] == bytes[run]) ++run;
  return run;
#endif
}

// The byte offset of the unit `into` units into a word that starts at byte `base`: two population
// counts, with the processor's own instruction where it has one.
#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("popcnt", "default")))
#endif
std::size_t
OffsetInWord(std::size_t base, std::size_t into, std::uint64_t two_bytes, std::uint64_t no_bytes) {
  const std::uint64_t before = (std::uint64_t{1} << into) - 1;
  return base + into + static_cast<std::size_t>(std::popcount(two_bytes & before)) -
         static_cast<std::size_t>(std::popcount(no_bytes & before));
}

// Looks at the kBlock bytes at `bytes`, a character's start: a run of bytes 81-FE there is a run
// of double-byte characters (each such byte can trail). Returns how many whole characters that run
// holds within the block (at most kBlock / 2), and sets `same` when each of them is a character
// that converts back to itself and stands as the unit at the same place from `units`. Both must
// be readable for kBlock bytes and kBlock / 2 units.
std::size_t LeadPairs(const unsigned char* bytes, const char16_t* units,
                      const std::array<char16_t, 0x10000>& pairs, bool& same) {
#if defined(__x86_64__)
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // 81-FE are -127 to -2 as signed bytes.
  const __m128i lead =
      _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(-128)), _mm_cmpgt_epi8(_mm_set1_epi8(-1), b));
  const auto run =
      static_cast<unsigned>(std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(lead))));
  const std::size_t count = run / 2;
  if (count == 0) return 0;
  // All eight possible characters at once; those beyond the run are left out of the answer.
  __m128i expected = _mm_setzero_si128();
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes)], 0);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 2)], 1);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 4)], 2);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 6)], 3);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 8)], 4);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 10)], 5);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 12)], 6);
  expected = _mm_insert_epi16(expected, pairs[PairIndex(bytes + 14)], 7);
  const __m128i good = _mm_andnot_si128(
      _mm_cmpeq_epi16(expected, _mm_setzero_si128()),
      _mm_cmpeq_epi16(expected, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units))));
  const unsigned wanted = (1u << (2 * count)) - 1;  // two mask bits a unit
  same = (static_cast<unsigned>(_mm_movemask_epi8(good)) & wanted) == wanted;
  return count;
#else
  std::size_t run = 0;
  while (run < kBlock && web::cp936::IsLeadByte(bytes[run])) ++run;
  const std::size_t count = run / 2;
  same = true;
  for (std::size_t j = 0; j < count; ++j) {
    const char16_t expected = pairs[PairIndex(bytes + 2 * j)];
    same = same && expected != 0 && expected == units[j];
  }
  return count;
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
  BuildChecked(std::move(source));
}

SubjectText::SubjectText(const platform::Variant& subject, std::shared_ptr<const web::Text> source,
                         ReadFrom)
    : units_(subject) {
  unit_count_ = units_.string().size();
  if (source != nullptr && BuildFromWholeUnits(*source)) {
    text_ = std::move(source);
    from_source_ = true;
    return;
  }
  BuildChecked(std::move(source));
}

void SubjectText::BuildChecked(std::shared_ptr<const web::Text> source) {
  // A source taken whole stands for every unit, so no unit is zero and all of them are read.
  unit_count_ = units_.string().size();
  if (source != nullptr && BuildFromSource(*source)) {
    text_ = std::move(source);
    from_source_ = true;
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
  const LengthTable& lengths = Lengths();
  two_bytes_.assign(WordCount(unit_count_), 0);
  no_bytes_.clear();
  for (std::size_t k = 0; k < unit_count_; ++k) {
    const char16_t u = units[k];
    const bool pair_start =
        IsHighSurrogate(u) && k + 1 < unit_count_ && IsLowSurrogate(units[k + 1]);
    const std::uint8_t length = pair_start ? 0 : lengths[u];
    if (length == 2) {
      SetBits(two_bytes_, k, 1);
    } else if (length == 0) {
      if (no_bytes_.empty()) no_bytes_.assign(two_bytes_.size(), 0);
      SetBits(no_bytes_, k, 1);
    }
  }
  SumWords();
}

bool SubjectText::BuildFromSource(const web::Text& source) {
  const RoundTrips& trips = Trips();
  const char16_t* units = units_.string().data();
  const std::size_t count = unit_count_;
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const std::size_t n = source.size();
  std::vector<std::uint64_t> two_bytes(WordCount(count), 0);
  std::size_t i = 0;  // the next byte, a character's start
  std::size_t k = 0;  // the unit that must stand for the character there
  while (i < n) {
    // In bulk: a run of ASCII, then runs of double-byte characters made of bytes 81-FE. Anything
    // else, and the last block's worth of bytes or units, takes the step below one character at
    // a time.
    const std::size_t from = i;
    if (trips.ascii_as_is && i + kBlock <= n && k + kBlock <= count) {
      const std::size_t ascii = AsciiAsUnits(s + i, units + k);
      i += ascii;
      k += ascii;
      if (ascii == kBlock) continue;
      while (i + kBlock <= n && k + kBlock / 2 <= count && s[i] >= 0x80) {
        bool same = false;
        const std::size_t chars = LeadPairs(s + i, units + k, trips.pairs, same);
        if (chars == 0) break;
        if (!same) return false;  // the step below would stop at the same character
        SetBits(two_bytes, k, static_cast<unsigned>(chars));
        i += 2 * chars;
        k += chars;
        if (chars < kBlock / 2) break;
      }
      if (i != from) continue;
    }
    if (k == count) return false;
    const unsigned char b = s[i];
    char16_t expected;
    if (web::cp936::IsLeadByte(b) && i + 1 < n && web::cp936::IsTrailByte(s[i + 1])) {
      expected = trips.pairs[PairIndex(s + i)];
      SetBits(two_bytes, k, 1);
      i += 2;
    } else {
      expected = trips.single[b];
      i += 1;
    }
    if (expected == 0 || expected != units[k]) return false;
    ++k;
  }
  if (k != count) return false;
  two_bytes_ = std::move(two_bytes);
  no_bytes_.clear();
  SumWords();
  return true;
}

bool SubjectText::BuildFromWholeUnits(const web::Text& source) {
  const char16_t* units = units_.string().data();
  std::vector<std::uint64_t> two_bytes(WordCount(unit_count_));
  for (std::size_t w = 0; w < two_bytes.size(); ++w) {
    const std::size_t first = w * kWordUnits;
    if (!ClassifyWholeUnits(units + first, std::min(kWordUnits, unit_count_ - first),
                            two_bytes[w])) {
      return false;
    }
  }
  two_bytes_ = std::move(two_bytes);
  no_bytes_.clear();
  // Whole units read from `source` convert back to all of it; a shorter or longer source was not
  // what they were read from.
  if (SumWords() == source.size()) return true;
  two_bytes_.clear();
  word_offsets_.clear();
  return false;
}

std::size_t SubjectText::SumWords() {
  word_offsets_.resize(two_bytes_.size());
  std::size_t offset = 0;
  for (std::size_t w = 0; w < two_bytes_.size(); ++w) {
    word_offsets_[w] = offset;
    offset += std::min(kWordUnits, unit_count_ - w * kWordUnits) +
              static_cast<std::size_t>(std::popcount(two_bytes_[w]));
    if (!no_bytes_.empty()) offset -= static_cast<std::size_t>(std::popcount(no_bytes_[w]));
  }
  return offset;
}

std::size_t SubjectText::ByteOffset(long long index) const {
  if (index <= 0) return 0;
  if (static_cast<unsigned long long>(index) >= unit_count_) return text_->size();
  const auto unit = static_cast<std::size_t>(index);
  const std::size_t word = unit / kWordUnits;
  const std::size_t offset = OffsetInWord(word_offsets_[word], unit % kWordUnits, two_bytes_[word],
                                          no_bytes_.empty() ? std::uint64_t{0} : no_bytes_[word]);
  return std::min(offset, text_->size());
}

}  // namespace regex
