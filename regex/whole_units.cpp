// A unit read from text is whole when the one character it can come from is the character that it
// converts back to; for text read by MultiByteToWideChar(936), a run of whole units therefore
// converts back to exactly the bytes it was read from, which the units alone tell. The table holds
// two bits a unit (16 KiB, so lookups stay in the fastest cache); runs of ASCII and of the longest
// range of whole two-byte units (the common ideographs) are classified eight units at a time.
#include "regex/whole_units.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/codepage.h"
#include "web/cp936.h"

namespace regex {
namespace {

struct WholeTable {
  std::array<std::uint64_t, 0x10000 / 64> whole{};
  std::array<std::uint64_t, 0x10000 / 64> two{};
  bool ascii_whole = true;  // 01-7F are all whole, one byte each
  char16_t run_first = 1;   // the longest range of whole two-byte units
  char16_t run_last = 0;

  bool Whole(char16_t u) const { return (whole[u >> 6] >> (u & 63)) & 1; }
  bool Two(char16_t u) const { return (two[u >> 6] >> (u & 63)) & 1; }
};

WholeTable BuildWholeTable() {
  std::array<std::uint8_t, 0x10000> readers{};  // characters that read as the unit (up to 2)
  std::array<std::uint8_t, 0x10000> length{};   // bytes of the one that converts back, if any
  const auto read = [&](const char* bytes, int size) {
    char16_t units[2];
    if (platform::MultiByteToWideChar(936, 0, bytes, size, units, 2) != 1) return;
    const char16_t u = units[0];
    if (readers[u] < 2) ++readers[u];
    char back[4];
    const int n =
        platform::WideCharToMultiByte(platform::CP_ACP, 0, &u, 1, back, 4, nullptr, nullptr);
    if (n == size && std::memcmp(back, bytes, static_cast<std::size_t>(size)) == 0) {
      length[u] = static_cast<std::uint8_t>(size);
    }
  };
  for (unsigned b = 1; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    read(&byte, 1);
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!web::cp936::IsTrailByte(static_cast<unsigned char>(trail))) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      read(pair, 2);
    }
  }
  WholeTable table;
  std::size_t run_start = 0;
  for (std::size_t u = 0; u <= 0x10000; ++u) {
    const bool whole = u < 0x10000 && u != 0 && u != 0xFFFD && readers[u] == 1 && length[u] != 0;
    if (whole) {
      table.whole[u >> 6] |= std::uint64_t{1} << (u & 63);
      if (length[u] == 2) table.two[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
    if (u >= 1 && u < 0x80 && (!whole || length[u] != 1)) table.ascii_whole = false;
    if (whole && length[u] == 2) continue;
    if (u - run_start > static_cast<std::size_t>(table.run_last - table.run_first + 1)) {
      table.run_first = static_cast<char16_t>(run_start);
      table.run_last = static_cast<char16_t>(u - 1);
    }
    run_start = u + 1;
  }
  return table;
}

const WholeTable& Table() {
  static const WholeTable table = BuildWholeTable();  // built once, thread-safe
  return table;
}

}  // namespace

bool ClassifyWholeUnits(const char16_t* units, std::size_t count, std::uint64_t& two_bytes) {
  const WholeTable& table = Table();
  std::uint64_t two = 0;
  std::size_t k = 0;
#if defined(__x86_64__)
  const bool in_bulk = table.ascii_whole && table.run_first <= table.run_last;
  // Unsigned 16-bit ranges are tested with signed comparisons after flipping the top bit.
  const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i ascii_span = _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000));  // 01-7F
  const __m128i first = _mm_set1_epi16(static_cast<short>(table.run_first));
  const __m128i run_span =
      _mm_set1_epi16(static_cast<short>((table.run_last - table.run_first) ^ 0x8000));
#endif
  while (k < count) {
#if defined(__x86_64__)
    if (in_bulk && k + 8 <= count) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
      const __m128i ascii = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, one), sign), ascii_span);
      const __m128i outside =
          _mm_cmpgt_epi16(_mm_xor_si128(_mm_sub_epi16(v, first), sign), run_span);
      const __m128i in_run = _mm_andnot_si128(outside, _mm_cmpeq_epi16(v, v));
      if (_mm_movemask_epi8(_mm_or_si128(ascii, in_run)) == 0xFFFF) {
        const auto bits = static_cast<std::uint64_t>(
            _mm_movemask_epi8(_mm_packs_epi16(in_run, _mm_setzero_si128())));
        two |= bits << k;
        k += 8;
        continue;
      }
    }
#endif
    // Eight units (or those left) one at a time.
    for (const std::size_t end = std::min(k + 8, count); k < end; ++k) {
      const char16_t u = units[k];
      if (!table.Whole(u)) return false;
      two |= static_cast<std::uint64_t>(table.Two(u)) << k;
    }
  }
  two_bytes = two;
  return true;
}

}  // namespace regex
