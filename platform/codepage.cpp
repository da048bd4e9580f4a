// Code page 936 goes through lookup tables that are filled once by asking glibc's iconv about
// every possible character (its "CP936" converter, the same as "GBK", maps 0x80 to the euro sign
// as code page 936 does). A conversion is then one table read per character, several times
// faster than calling iconv. UTF-8 is decoded and encoded by hand; that needs no table.
//
// Every converter is a template over whether it writes, so a size query can run the conversion
// without storing anything. Where the input allows, size queries take shortcuts instead: code
// page 936 and well-formed UTF-8 are counted 64 bytes at a time from bit masks, UTF-16 eight
// units at a time. The tests and the fuzz target hold both ways to the same answers.
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::uint16_t kUnmapped = 0xFFFF;  // no code page 936 character has these bytes

constexpr bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// Converts one whole input with iconv; false when iconv refuses any of it.
bool ConvertWhole(void* cd, const char* in, std::size_t in_size, std::string& out) {
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
  char buffer[16];
  char* in_ptr = const_cast<char*>(in);
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  if (iconv(static_cast<iconv_t>(cd), &in_ptr, &in_size, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_size != 0) {
    return false;
  }
  out.assign(buffer, out_ptr);
  return true;
}

// The single UTF-16 unit that a UTF-16LE byte string of length 2 holds; 0 for anything else.
char16_t OneUnit(const std::string& utf16le) {
  if (utf16le.size() != 2) return 0;
  return static_cast<char16_t>(static_cast<unsigned char>(utf16le[0]) |
                               static_cast<unsigned char>(utf16le[1]) << 8);
}

struct Cp936Tables {
  bool ready = false;
  // A byte on its own: ASCII, 0x80 (the euro sign), else U+FFFD.
  std::array<char16_t, 256> single{};
  // [trail << 8 | lead] (the two bytes read as a little-endian number): the character of a lead
  // and a trail byte, U+FFFD when it has none. Only lead and trail bytes are ever looked up.
  std::vector<char16_t> pairs;
  // [UTF-16 unit]: the character's bytes, one (< 0x100) or lead << 8 | trail; kUnmapped if none.
  std::vector<std::uint16_t> encode;
  // Two bits per UTF-16 unit, 32 units a word: the length of its bytes (1 or 2), 0 if unmapped.
  // A sixteenth of `encode`'s size, so size queries stay in the fastest cache.
  std::vector<std::uint64_t> lengths;

  std::size_t Length(char16_t u) const { return lengths[u >> 5] >> ((u & 31) * 2) & 3; }
  // The longest range of units that all take two bytes (the CJK ideographs), found in the table,
  // lets a size query count eight units at a time.
  char16_t two_byte_first = 1;
  char16_t two_byte_last = 0;

  char16_t Pair(unsigned char lead, unsigned char trail) const {
    return pairs[static_cast<std::size_t>(trail) << 8 | lead];
  }
};

Cp936Tables BuildTables() {
  Cp936Tables tables;
  const IconvHandle decoder = OpenIconv("UTF-16LE", "CP936");
  const IconvHandle encoder = OpenIconv("CP936", "UTF-16LE");
  if (!decoder || !encoder) return tables;

  std::string out;
  for (unsigned b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    const char16_t u = ConvertWhole(decoder.get(), &in, 1, out) ? OneUnit(out) : 0;
    tables.single[b] = (u != 0 || b == 0) ? u : kReplacement;
  }
  tables.pairs.assign(0x10000 + 1, kReplacement);  // one more, for four-byte reads of the last
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char16_t u = ConvertWhole(decoder.get(), in, 2, out) ? OneUnit(out) : 0;
      if (u != 0 && !IsHighSurrogate(u) && !IsLowSurrogate(u)) {
        tables.pairs[trail << 8 | lead] = u;
      }
    }
  }
  tables.encode.assign(0x10000, kUnmapped);
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    if (!ConvertWhole(encoder.get(), in, 2, out)) continue;
    const auto b0 = out.empty() ? 0u : static_cast<unsigned char>(out[0]);
    if (out.size() == 1 && !IsLeadByte(static_cast<unsigned char>(b0))) {
      tables.encode[u] = static_cast<std::uint16_t>(b0);
    } else if (out.size() == 2 && IsLeadByte(static_cast<unsigned char>(b0)) &&
               IsTrailByte(static_cast<unsigned char>(out[1]))) {
      tables.encode[u] = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
    }
  }
  tables.lengths.assign(0x10000 / 32, 0);
  for (unsigned u = 0; u < 0x10000; ++u) {
    const std::uint64_t length = tables.encode[u] == kUnmapped ? 0
                                 : tables.encode[u] < 0x100    ? 1
                                                               : 2;
    tables.lengths[u >> 5] |= length << ((u & 31) * 2);
  }
  std::size_t run_start = 0;
  for (std::size_t u = 0; u <= 0x10000; ++u) {
    if (u < 0x10000 && tables.Length(static_cast<char16_t>(u)) == 2) continue;
    if (u - run_start >
        static_cast<std::size_t>(tables.two_byte_last - tables.two_byte_first + 1)) {
      tables.two_byte_first = static_cast<char16_t>(run_start);
      tables.two_byte_last = static_cast<char16_t>(u - 1);
    }
    run_start = u + 1;
  }
  tables.ready = true;
  return tables;
}

const Cp936Tables& Tables() {
  static const Cp936Tables tables = BuildTables();  // built once, thread-safe
  return tables;
}

// Where converted units go: nowhere (size query) or into a buffer of fixed capacity. A converter
// asks for room before it writes; in a size query there is always room.
template <bool kWrite, typename Unit>
class Output {
 public:
  Output(Unit* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Room(std::size_t count) const { return !kWrite || capacity_ - size_ >= count; }
  Unit* At() const { return buffer_ + size_; }
  std::size_t Remaining() const { return kWrite ? capacity_ - size_ : SIZE_MAX; }
  void Advance(std::size_t count) { size_ += count; }
  // Appends one unit, or nothing and false when it does not fit.
  bool Put(Unit unit) {
    if (!Room(1)) return false;
    if constexpr (kWrite) *At() = unit;
    ++size_;
    return true;
  }
  std::size_t size() const { return size_; }

 private:
  Unit* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Byte classes found 32 or 16 at a time: kHigh finds the next lead-range byte (0x81-0xFE),
// kNotHigh the next byte outside that range, kNonAscii the next byte >= 0x80. Each returns `end`
// when there is none.
enum class ByteClass { kHigh, kNotHigh, kNonAscii };

template <ByteClass kClass>
bool InClass(unsigned char b) {
  if constexpr (kClass == ByteClass::kHigh) return IsLeadByte(b);
  if constexpr (kClass == ByteClass::kNotHigh) return !IsLeadByte(b);
  return b >= 0x80;
}

template <ByteClass kClass>
std::size_t FindPlain(const unsigned char* s, std::size_t from, std::size_t end) {
  while (from < end && !InClass<kClass>(s[from])) ++from;
  return from;
}

#if defined(__x86_64__)
// A byte is lead-range when (b ^ 0x80), read as signed, lies in 1..126.
template <ByteClass kClass>
std::size_t FindSse2(const unsigned char* s, std::size_t from, std::size_t end) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi8(0x7F);
  for (; from + 16 <= end; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
    unsigned bits;
    if constexpr (kClass == ByteClass::kNonAscii) {
      bits = static_cast<unsigned>(_mm_movemask_epi8(v));
    } else {
      const __m128i y = _mm_xor_si128(v, flip);
      const __m128i high = _mm_and_si128(_mm_cmpgt_epi8(y, zero), _mm_cmpgt_epi8(top, y));
      bits = static_cast<unsigned>(_mm_movemask_epi8(high));
      if constexpr (kClass == ByteClass::kNotHigh) bits = ~bits & 0xFFFFu;
    }
    if (bits != 0) return from + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return FindPlain<kClass>(s, from, end);
}

template <ByteClass kClass>
__attribute__((target("avx2"))) std::size_t FindAvx2(const unsigned char* s, std::size_t from,
                                                     std::size_t end) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi8(0x7F);
  for (; from + 32 <= end; from += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from));
    unsigned bits;
    if constexpr (kClass == ByteClass::kNonAscii) {
      bits = static_cast<unsigned>(_mm256_movemask_epi8(v));
    } else {
      const __m256i y = _mm256_xor_si256(v, flip);
      const __m256i high = _mm256_and_si256(_mm256_cmpgt_epi8(y, zero), _mm256_cmpgt_epi8(top, y));
      bits = static_cast<unsigned>(_mm256_movemask_epi8(high));
      if constexpr (kClass == ByteClass::kNotHigh) bits = ~bits;
    }
    if (bits != 0) return from + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return FindSse2<kClass>(s, from, end);
}
#endif

template <ByteClass kClass>
std::size_t Find(const unsigned char* s, std::size_t from, std::size_t end) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 ? FindAvx2<kClass>(s, from, end) : FindSse2<kClass>(s, from, end);
#else
  return FindPlain<kClass>(s, from, end);
#endif
}

// Counting the characters of code page 936 text 64 bytes at a time. With one bit per byte for
// the lead-range bytes (h) and for the other bytes that can follow a lead (0x40-0x7E, 0x80), a
// byte is a trail byte when it stands at an odd offset in its run of lead-range bytes (each run
// begins on a character boundary and pairs off from there), or when it follows a run's unpaired
// last byte. The offset parity comes from one addition: adding the run-start bits of the runs
// that begin at even bit positions to h clears exactly those runs. Characters = bytes - trails.
constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;

// Returns the trail bits of one block; lead_pending carries "the last byte was an unpaired lead".
std::uint64_t TrailBits(std::uint64_t high, std::uint64_t follow, bool& lead_pending) {
  std::uint64_t even_starts = high & ~(high << 1) & kEvenBits;
  if (lead_pending) even_starts &= ~std::uint64_t{1};  // bit 0 continues a run, at an odd offset
  const std::uint64_t sum = even_starts + high;
  const std::uint64_t odd_offset = (high & ~sum & ~kEvenBits) | (high & sum & kEvenBits);
  const std::uint64_t leads = high & ~odd_offset;
  const std::uint64_t after_lead = leads << 1 | (lead_pending ? 1 : 0);
  lead_pending = (leads >> 63) != 0;
  return odd_offset | (after_lead & follow);
}

void MasksPlain(const unsigned char* block, std::uint64_t& high, std::uint64_t& follow) {
  high = 0;
  follow = 0;
  for (int k = 0; k < 64; ++k) {
    const unsigned char b = block[k];
    if (IsLeadByte(b)) high |= std::uint64_t{1} << k;
    if (IsTrailByte(b) && !IsLeadByte(b)) follow |= std::uint64_t{1} << k;
  }
}

template <void (*kMasks)(const unsigned char*, std::uint64_t&, std::uint64_t&)>
std::size_t CountTrails(const unsigned char* s, std::size_t n) {
  std::size_t trails = 0;
  bool lead_pending = false;
  std::uint64_t high;
  std::uint64_t follow;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    kMasks(s + i, high, follow);
    trails += static_cast<std::size_t>(std::popcount(TrailBits(high, follow, lead_pending)));
  }
  if (i < n) {
    unsigned char block[64] = {};  // zero bytes neither lead nor trail
    std::memcpy(block, s + i, n - i);
    MasksPlain(block, high, follow);
    trails += static_cast<std::size_t>(std::popcount(TrailBits(high, follow, lead_pending)));
  }
  return trails;
}

#if defined(__x86_64__)
void MasksSse2(const unsigned char* block, std::uint64_t& high, std::uint64_t& follow) {
  high = 0;
  follow = 0;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi8(0x7F);
  const __m128i below_at = _mm_set1_epi8(0x3F);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i y = _mm_xor_si128(v, flip);
    const __m128i h = _mm_and_si128(_mm_cmpgt_epi8(y, zero), _mm_cmpgt_epi8(top, y));
    const __m128i f =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, below_at), _mm_cmpgt_epi8(top, v)),
                     _mm_cmpeq_epi8(v, flip));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h))) << (16 * k);
    follow |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f))) << (16 * k);
  }
}

__attribute__((target("avx2"))) inline void MasksAvx2(const unsigned char* block,
                                                      std::uint64_t& high, std::uint64_t& follow) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi8(0x7F);
  const __m256i below_at = _mm256_set1_epi8(0x3F);
  std::uint64_t h_bits[2];
  std::uint64_t f_bits[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
    const __m256i y = _mm256_xor_si256(v, flip);
    const __m256i h = _mm256_and_si256(_mm256_cmpgt_epi8(y, zero), _mm256_cmpgt_epi8(top, y));
    const __m256i f =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(v, below_at), _mm256_cmpgt_epi8(top, v)),
                        _mm256_cmpeq_epi8(v, flip));
    h_bits[k] = static_cast<unsigned>(_mm256_movemask_epi8(h));
    f_bits[k] = static_cast<unsigned>(_mm256_movemask_epi8(f));
  }
  high = h_bits[0] | h_bits[1] << 32;
  follow = f_bits[0] | f_bits[1] << 32;
}

__attribute__((target("avx2"))) std::size_t CountTrailsAvx2(const unsigned char* s, std::size_t n) {
  return CountTrails<MasksAvx2>(s, n);
}
#endif

// Returns the number of trail bytes in s[0, n): the text has n minus that many characters.
std::size_t TrailCount936(const unsigned char* s, std::size_t n) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 ? CountTrailsAvx2(s, n) : CountTrails<MasksSse2>(s, n);
#else
  return CountTrails<MasksPlain>(s, n);
#endif
}

// Little-endian loads, whatever the machine's byte order.
std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Widens `count` ASCII bytes.
void WidenAscii(const unsigned char* s, std::size_t count, char16_t* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = s[k];
}

// One character that begins at s[i] < n with a byte >= 0x80; advances i.
[[gnu::always_inline]] inline char16_t Decode936Char(const Cp936Tables& tables,
                                                     const unsigned char* s, std::size_t n,
                                                     std::size_t& i) {
  const unsigned char b = s[i];
  if (!IsLeadByte(b)) {
    ++i;
    return tables.single[b];
  }
  if (i + 1 < n && IsTrailByte(s[i + 1])) {
    i += 2;
    return tables.Pair(b, s[i - 1]);
  }
  ++i;
  return kReplacement;
}

#if defined(__x86_64__)
// Eight characters of two bytes each from the 16 bytes at s, whatever the bytes: the caller keeps
// only as many as are real pairs. Every two-byte index lies inside the table.
[[gnu::always_inline]] inline void EightPairs(const char16_t* pairs, const unsigned char* s,
                                              char16_t* d) {
  const std::uint64_t a = Load64(s);
  const std::uint64_t b = Load64(s + 8);
  auto at = [pairs](std::uint64_t w, int k) -> std::uint64_t {
    return pairs[w >> (16 * k) & 0xFFFF];
  };
  const std::uint64_t lo = at(a, 0) | at(a, 1) << 16 | at(a, 2) << 32 | at(a, 3) << 48;
  const std::uint64_t hi = at(b, 0) | at(b, 1) << 16 | at(b, 2) << 32 | at(b, 3) << 48;
  std::memcpy(d, &lo, 8);
  std::memcpy(d + 4, &hi, 8);
}

// The same with one gather: each lane reads four bytes of the table, the unit and the next.
__attribute__((target("avx2"))) inline void EightPairsGather(const char16_t* pairs,
                                                             const unsigned char* s, char16_t* d) {
  const __m256i index = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  const __m256i units =
      _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(pairs), index, 2),
                       _mm256_set1_epi32(0xFFFF));
  const __m128i packed =
      _mm_packus_epi32(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
}

// Widens the 32 (SSE2) or 48 (AVX2) bytes at s into d, whatever they are.
[[gnu::always_inline]] inline void Widen32(const unsigned char* s, char16_t* d) {
  for (int k = 0; k < 2; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k),
                     _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k + 8),
                     _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  }
}

__attribute__((target("avx2"))) inline void Widen48(const unsigned char* s, char16_t* d) {
  for (int k = 0; k < 3; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16 * k), _mm256_cvtepu8_epi16(v));
  }
}

// One step of the block loop at byte q < 64 of a 64-byte window whose bytes >= 0x80 are the bits
// of `non_ascii` and whose lead-range bytes are the bits of `high`: the ASCII run, widened whole,
// then up to eight pairs of lead-range bytes, then one odd character if one follows. Bits
// kWidth - 3 to 63 of `non_ascii` are set, so an ASCII run stops within kWidth bytes and a step
// ends at most two bytes past the window. Advances q and o.
template <void (*kWiden)(const unsigned char*, char16_t*), unsigned kWidth,
          void (*kPairs)(const char16_t*, const unsigned char*, char16_t*)>
[[gnu::always_inline]] inline void Step936(const Cp936Tables& tables, const unsigned char* s,
                                           std::size_t n, std::size_t i, std::uint64_t non_ascii,
                                           std::uint64_t high, char16_t* d, unsigned& q,
                                           std::size_t& o) {
  kWiden(s + i + q, d + o);
  const auto ascii = static_cast<unsigned>(std::countr_zero(non_ascii >> q));
  q += ascii;
  o += ascii;
  // Bits past the window read as not lead-range, so a run cut there only takes fewer pairs.
  const auto leads = static_cast<unsigned>(std::countr_zero(~(high >> q) | 0x10000));
  kPairs(tables.pairs.data(), s + i + q, d + o);
  q += leads & ~1u;
  o += leads / 2;
  // One test, not two: whether a run fills all sixteen bytes is hard to predict.
  if (static_cast<unsigned>(s[i + q] >> 7) & static_cast<unsigned>(leads < 16)) [[unlikely]] {
    std::size_t at = i + q;
    d[o++] = Decode936Char(tables, s, n, at);  // a lead byte without a lead-range trail, 80, FF
    q = static_cast<unsigned>(at - i);
  }
}

// Bit k: byte k of the 64 at s is >= 0x80 (non_ascii), or in 0x81-0xFE (high).
[[gnu::always_inline]] inline void Masks16(const unsigned char* s, std::uint64_t& non_ascii,
                                           std::uint64_t& high) {
  non_ascii = 0;
  high = 0;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    const __m128i y = _mm_xor_si128(v, flip);
    const __m128i h = _mm_and_si128(_mm_cmpgt_epi8(y, _mm_setzero_si128()),
                                    _mm_cmpgt_epi8(_mm_set1_epi8(0x7F), y));
    non_ascii |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << (16 * k);
    high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(h))} << (16 * k);
  }
}

__attribute__((target("avx2"))) inline void Masks32(const unsigned char* s,
                                                    std::uint64_t& non_ascii, std::uint64_t& high) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi8(0x7F);
  const __m256i y0 = _mm256_xor_si256(v0, flip);
  const __m256i y1 = _mm256_xor_si256(v1, flip);
  const __m256i h0 = _mm256_and_si256(_mm256_cmpgt_epi8(y0, zero), _mm256_cmpgt_epi8(top, y0));
  const __m256i h1 = _mm256_and_si256(_mm256_cmpgt_epi8(y1, zero), _mm256_cmpgt_epi8(top, y1));
  non_ascii = std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(v0))} |
              std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(v1))} << 32;
  high = std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(h0))} |
         std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(h1))} << 32;
}

// One window of the block loop: the byte classes of 64 bytes from one load, walked by two steps
// (Step936); a step writes up to kWidth + 8 units past its characters, which later steps
// overwrite. Needs 192 bytes of input from i, and room for 2 * (kWidth + 8) + 2 units from o.
// Advances i and o.
template <void (*kMasks)(const unsigned char*, std::uint64_t&, std::uint64_t&),
          void (*kWiden)(const unsigned char*, char16_t*), unsigned kWidth,
          void (*kPairs)(const char16_t*, const unsigned char*, char16_t*)>
[[gnu::always_inline]] inline void Window936(const Cp936Tables& tables, const unsigned char* s,
                                             std::size_t n, char16_t* d, std::size_t& i,
                                             std::size_t& o) {
  static_assert(kWidth >= 19 && kWidth <= 48);
  std::uint64_t non_ascii;
  std::uint64_t high;
  kMasks(s + i, non_ascii, high);
  non_ascii |= ~std::uint64_t{0} << (kWidth - 3);
  unsigned q = 0;
  Step936<kWiden, kWidth, kPairs>(tables, s, n, i, non_ascii, high, d, q, o);
  Step936<kWiden, kWidth, kPairs>(tables, s, n, i, non_ascii, high, d, q, o);
  i += q;
}

constexpr std::size_t kWindowInput = 192;

// Converts s[i, end) into d from o on, where a character ends at `end`: window by window while
// the rest of the input still makes more units than any write of a window reaches (a character
// has at most two bytes) and the room holds a window, then a character at a time. Advances o;
// false when the room runs out.
template <void (*kMasks)(const unsigned char*, std::uint64_t&, std::uint64_t&),
          void (*kWiden)(const unsigned char*, char16_t*), unsigned kWidth,
          void (*kPairs)(const char16_t*, const unsigned char*, char16_t*)>
[[gnu::always_inline]] inline bool Decode936Range(const Cp936Tables& tables, const unsigned char* s,
                                                  std::size_t i, std::size_t end, char16_t* d,
                                                  std::size_t room, std::size_t& o_io) {
  // The position in a local: vector stores may alias anything, which would reload it every step.
  std::size_t o = o_io;
  while (end - i >= kWindowInput && room - o >= 2 * (kWidth + 8) + 2) {
    Window936<kMasks, kWiden, kWidth, kPairs>(tables, s, end, d, i, o);
  }
  for (; i < end; ++o) {
    if (o == room) return false;
    d[o] = s[i] < 0x80 ? tables.single[s[i++]] : Decode936Char(tables, s, end, i);
  }
  o_io = o;
  return true;
}

// The whole conversion. One walk is a chain of dependent steps, so a long input whose result
// surely fits is cut in two at a character boundary near its middle, the units of the first half
// are counted, and both halves are walked at once, one window of each in turn.
template <void (*kMasks)(const unsigned char*, std::uint64_t&, std::uint64_t&),
          void (*kWiden)(const unsigned char*, char16_t*), unsigned kWidth,
          void (*kPairs)(const char16_t*, const unsigned char*, char16_t*)>
[[gnu::always_inline]] inline bool Decode936Write(const Cp936Tables& tables, const unsigned char* s,
                                                  std::size_t n, char16_t* d, std::size_t room,
                                                  std::size_t& o) {
  // The byte after one that is not lead-range begins a character.
  const std::size_t split =
      n >= 8 * kWindowInput && room >= n ? Find<ByteClass::kNotHigh>(s, n / 2, n) + 1 : n;
  if (split >= n) {
    return Decode936Range<kMasks, kWiden, kWidth, kPairs>(tables, s, 0, n, d, room, o);
  }
  std::size_t i_first = 0;
  std::size_t o_first = 0;
  std::size_t i_second = split;
  const std::size_t second_start = split - TrailCount936(s, split);
  std::size_t o_second = second_start;
  while (split - i_first >= kWindowInput && n - i_second >= kWindowInput) {
    Window936<kMasks, kWiden, kWidth, kPairs>(tables, s, split, d, i_first, o_first);
    Window936<kMasks, kWiden, kWidth, kPairs>(tables, s, n, d, i_second, o_second);
  }
  // Neither can run out of room: the result fits, and the first half makes second_start units.
  Decode936Range<kMasks, kWiden, kWidth, kPairs>(tables, s, i_first, split, d, second_start,
                                                 o_first);
  Decode936Range<kMasks, kWiden, kWidth, kPairs>(tables, s, i_second, n, d, room, o_second);
  o = o_second;
  return true;
}

__attribute__((target("avx2"))) bool Decode936WriteAvx2(const Cp936Tables& tables,
                                                        const unsigned char* s, std::size_t n,
                                                        char16_t* d, std::size_t room,
                                                        std::size_t& o) {
  return Decode936Write<Masks32, Widen48, 48, EightPairsGather>(tables, s, n, d, room, o);
}

bool Decode936WriteSse2(const Cp936Tables& tables, const unsigned char* s, std::size_t n,
                        char16_t* d, std::size_t room, std::size_t& o) {
  return Decode936Write<Masks16, Widen32, 32, EightPairs>(tables, s, n, d, room, o);
}
#endif

// Code page 936 text is runs of ASCII between runs of lead-range bytes, and every run of
// lead-range bytes begins on a character boundary (the byte before it ends a character), so its
// bytes pair off from its start. The size query counts the trail bytes 64 bytes at a time; the
// conversion walks the runs window by window (see Window936).
template <bool kWrite>
bool Decode936(const Cp936Tables& tables, const unsigned char* s, std::size_t n,
               Output<kWrite, char16_t>& out) {
  if constexpr (!kWrite) {
    out.Advance(n - TrailCount936(s, n));
    return true;
  } else {
    std::size_t o = 0;
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    const bool fits = has_avx2 ? Decode936WriteAvx2(tables, s, n, out.At(), out.Remaining(), o)
                               : Decode936WriteSse2(tables, s, n, out.At(), out.Remaining(), o);
#else
    char16_t* const d = out.At();
    const std::size_t room = out.Remaining();
    for (std::size_t i = 0; i < n; ++o) {
      if (o == room) return false;
      d[o] = s[i] < 0x80 ? tables.single[s[i++]] : Decode936Char(tables, s, n, i);
    }
    const bool fits = true;
#endif
    out.Advance(o);
    return fits;
  }
}

// Counting the UTF-16 units of well-formed UTF-8 64 bytes at a time: with one bit per byte for
// each byte class, the text is well-formed exactly when the continuation bytes stand where the
// lead bytes before them expect them, no byte is one that never occurs (C0, C1, F5-FF), and the
// second bytes after E0, ED, F0 and F4 lie in their narrower ranges. Then every byte but the
// continuation bytes starts a unit, and a four-byte sequence makes two.
struct Utf8Masks {
  std::uint64_t non_ascii = 0, from_c0 = 0, from_c2 = 0, from_e0 = 0, from_f0 = 0, from_f5 = 0;
  std::uint64_t below_a0 = 0, below_90 = 0, is_e0 = 0, is_ed = 0, is_f0 = 0, is_f4 = 0;
};

void Utf8MasksPlain(const unsigned char* block, Utf8Masks& m, bool /*special_pending*/) {
  m = Utf8Masks();
  for (int k = 0; k < 64; ++k) {
    const unsigned b = block[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (b >= 0x80) m.non_ascii |= bit;
    if (b >= 0xC0) m.from_c0 |= bit;
    if (b >= 0xC2) m.from_c2 |= bit;
    if (b >= 0xE0) m.from_e0 |= bit;
    if (b >= 0xF0) m.from_f0 |= bit;
    if (b >= 0xF5) m.from_f5 |= bit;
    if (b < 0xA0) m.below_a0 |= bit;
    if (b < 0x90) m.below_90 |= bit;
    if (b == 0xE0) m.is_e0 |= bit;
    if (b == 0xED) m.is_ed |= bit;
    if (b == 0xF0) m.is_f0 |= bit;
    if (b == 0xF4) m.is_f4 |= bit;
  }
}

// What one block leaves to the next: the continuation bytes its last lead bytes still expect,
// and whether its last byte was one of the leads that narrow the next byte's range.
struct Utf8Carry {
  std::uint64_t expected = 0;
  std::uint64_t e0 = 0, ed = 0, f0 = 0, f4 = 0;
};

// Adds the block's units to `units`; false when the block is not well-formed.
bool CountUtf8Block(const Utf8Masks& m, Utf8Carry& carry, std::size_t& units) {
  const std::uint64_t continuation = m.non_ascii & ~m.from_c0;
  const std::uint64_t bad = (m.from_c0 & ~m.from_c2) | m.from_f5;
  const std::uint64_t need1 = m.from_c2 & ~m.from_f5;
  const std::uint64_t need2 = m.from_e0 & ~m.from_f5;
  const std::uint64_t need3 = m.from_f0 & ~m.from_f5;
  const std::uint64_t expected = need1 << 1 | need2 << 2 | need3 << 3 | carry.expected;
  const std::uint64_t narrow =
      ((m.is_e0 << 1 | carry.e0) & m.below_a0) | ((m.is_ed << 1 | carry.ed) & ~m.below_a0) |
      ((m.is_f0 << 1 | carry.f0) & m.below_90) | ((m.is_f4 << 1 | carry.f4) & ~m.below_90);
  if (expected != continuation || bad != 0 || (narrow & continuation) != 0) return false;
  units += static_cast<std::size_t>(64 - std::popcount(continuation) + std::popcount(need3));
  carry.expected = need1 >> 63 | need2 >> 62 | need3 >> 61;
  carry.e0 = m.is_e0 >> 63;
  carry.ed = m.is_ed >> 63;
  carry.f0 = m.is_f0 >> 63;
  carry.f4 = m.is_f4 >> 63;
  return true;
}

template <void (*kMasks)(const unsigned char*, Utf8Masks&, bool)>
std::size_t CountUtf8(const unsigned char* s, std::size_t n) {
  Utf8Masks masks;
  Utf8Carry carry;
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    if (carry.expected == 0) {
      // Runs of ASCII go by eight bytes at a time.
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, s + i, 8);
      std::memcpy(&b, s + i + 8, 8);
      if (((a | b) & 0x8080808080808080ULL) == 0) {
        std::size_t k = 16;
        while (k < 64) {
          std::memcpy(&a, s + i + k, 8);
          if ((a & 0x8080808080808080ULL) != 0) break;
          k += 8;
        }
        if (k == 64) {
          units += 64;
          carry = Utf8Carry();
          continue;
        }
      }
    }
    kMasks(s + i, masks, (carry.e0 | carry.ed | carry.f0 | carry.f4) != 0);
    if (!CountUtf8Block(masks, carry, units)) return SIZE_MAX;
  }
  if (i < n) {
    unsigned char block[64] = {};  // zero bytes: ASCII, and no continuation a lead may expect
    std::memcpy(block, s + i, n - i);
    Utf8MasksPlain(block, masks, true);
    if (!CountUtf8Block(masks, carry, units)) return SIZE_MAX;
    units -= 64 - (n - i);
  }
  return carry.expected == 0 ? units : SIZE_MAX;
}

#if defined(__x86_64__)
void Utf8MasksSse2(const unsigned char* block, Utf8Masks& m, bool /*special_pending*/) {
  m = Utf8Masks();
  // Bytes >= 0x80, flipped to 0x00-0x7F, compare as signed numbers; ASCII becomes negative.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  auto above = [](__m128i y, int bound) {  // y > bound - 1, i.e. byte >= 0x80 + bound
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(y, _mm_set1_epi8(static_cast<char>(bound - 1))))));
  };
  auto below = [](__m128i y, int bound) {  // byte < 0x80 + bound (ASCII included)
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(bound)), y))));
  };
  auto equal = [](__m128i v, int value) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(value))))));
  };
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i y = _mm_xor_si128(v, flip);
    const int shift = 16 * k;
    m.non_ascii |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << shift;
    m.from_c0 |= above(y, 0x40) << shift;
    m.from_c2 |= above(y, 0x42) << shift;
    m.from_e0 |= above(y, 0x60) << shift;
    m.from_f0 |= above(y, 0x70) << shift;
    m.from_f5 |= above(y, 0x75) << shift;
    m.below_a0 |= below(y, 0x20) << shift;
    m.below_90 |= below(y, 0x10) << shift;
    m.is_e0 |= equal(v, 0xE0) << shift;
    m.is_ed |= equal(v, 0xED) << shift;
    m.is_f0 |= equal(v, 0xF0) << shift;
    m.is_f4 |= equal(v, 0xF4) << shift;
  }
}

__attribute__((target("avx2"))) inline std::uint64_t Bits(__m256i mask) {
  return static_cast<unsigned>(_mm256_movemask_epi8(mask));
}

// One class mask of 32 bytes: y > bound (signed), or bound > y when `reversed`.
__attribute__((target("avx2"))) inline std::uint64_t Above(__m256i y, int bound) {
  return Bits(_mm256_cmpgt_epi8(y, _mm256_set1_epi8(static_cast<char>(bound))));
}
__attribute__((target("avx2"))) inline std::uint64_t Below(__m256i y, int bound) {
  return Bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(bound)), y));
}
__attribute__((target("avx2"))) inline std::uint64_t Equal(__m256i v, int value) {
  return Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(value))));
}

// The bytes that need a closer look: C0, C1, E0, ED, F0-FF.
__attribute__((target("avx2"))) inline __m256i Rare(__m256i v, __m256i y) {
  const __m256i c0_c1 = _mm256_and_si256(_mm256_cmpgt_epi8(y, _mm256_set1_epi8(0x3F)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8(0x42), y));
  const __m256i e0_ed =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE0))),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xED))));
  return _mm256_or_si256(_mm256_or_si256(c0_c1, e0_ed),
                         _mm256_cmpgt_epi8(y, _mm256_set1_epi8(0x6F)));
}

// Most blocks hold none of the bytes that need a closer look (C0, C1, E0, ED, F0-FF): for
// them the lead classes come from three comparisons, and the rest of the masks stay empty.
__attribute__((target("avx2"))) inline void Utf8MasksAvx2(const unsigned char* block, Utf8Masks& m,
                                                          bool special_pending) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  const __m256i y0 = _mm256_xor_si256(v0, flip);
  const __m256i y1 = _mm256_xor_si256(v1, flip);

  m.non_ascii = Bits(v0) | Bits(v1) << 32;
  m.from_c0 = Above(y0, 0x3F) | Above(y1, 0x3F) << 32;
  m.from_e0 = Above(y0, 0x5F) | Above(y1, 0x5F) << 32;
  if (!special_pending &&
      _mm256_testz_si256(_mm256_or_si256(Rare(v0, y0), Rare(v1, y1)), _mm256_set1_epi8(-1)) != 0) {
    m.from_c2 = m.from_c0;
    m.from_f0 = m.from_f5 = 0;
    m.below_a0 = m.below_90 = 0;
    m.is_e0 = m.is_ed = m.is_f0 = m.is_f4 = 0;
    return;
  }
  m.from_c2 = Above(y0, 0x41) | Above(y1, 0x41) << 32;
  m.from_f0 = Above(y0, 0x6F) | Above(y1, 0x6F) << 32;
  m.from_f5 = Above(y0, 0x74) | Above(y1, 0x74) << 32;
  m.below_a0 = Below(y0, 0x20) | Below(y1, 0x20) << 32;
  m.below_90 = Below(y0, 0x10) | Below(y1, 0x10) << 32;
  m.is_e0 = Equal(v0, 0xE0) | Equal(v1, 0xE0) << 32;
  m.is_ed = Equal(v0, 0xED) | Equal(v1, 0xED) << 32;
  m.is_f0 = Equal(v0, 0xF0) | Equal(v1, 0xF0) << 32;
  m.is_f4 = Equal(v0, 0xF4) | Equal(v1, 0xF4) << 32;
}

__attribute__((target("avx2"))) std::size_t CountUtf8Avx2(const unsigned char* s, std::size_t n) {
  return CountUtf8<Utf8MasksAvx2>(s, n);
}
#endif

// Returns the number of UTF-16 units of s[0, n) when it is well-formed UTF-8, else SIZE_MAX.
std::size_t WellFormedUtf8Units(const unsigned char* s, std::size_t n) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 ? CountUtf8Avx2(s, n) : CountUtf8<Utf8MasksSse2>(s, n);
#else
  return CountUtf8<Utf8MasksPlain>(s, n);
#endif
}

// Decodes one UTF-8 sequence that begins with a byte >= 0x80 at s[i]; an invalid sequence's
// maximal valid prefix becomes one U+FFFD. Advances i.
template <bool kWrite>
bool DecodeUtf8Sequence(const unsigned char* s, std::size_t n, std::size_t& i,
                        Output<kWrite, char16_t>& out) {
  const unsigned char b = s[i];
  std::size_t need;
  std::uint32_t cp;
  unsigned char low = 0x80;  // the range allowed for the next byte
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07u;
    if (b == 0xF0) low = 0x90;   // no overlong forms
    if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    ++i;
    return out.Put(kReplacement);
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= n || s[j] < low || s[j] > high) {
      i = j;
      return out.Put(kReplacement);
    }
    low = 0x80;
    high = 0xBF;
    cp = cp << 6 | (s[j] & 0x3Fu);
  }
  i = j;
  if (cp < 0x10000) return out.Put(static_cast<char16_t>(cp));
  if (!out.Room(2)) return false;
  if constexpr (kWrite) {
    out.At()[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out.At()[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  out.Advance(2);
  return true;
}

// Decodes four three-byte UTF-8 sequences in a row at s (12 bytes readable) into out;
// false, writing nothing, when the bytes are anything else.
[[gnu::always_inline]] inline bool DecodeFourCjk(const unsigned char* s, char16_t* out) {
  const std::uint64_t a = Load64(s);
  const std::uint32_t b = Load32(s + 8);
  if ((a & 0xC0F0C0C0F0C0C0F0ULL) != 0x80E08080E08080E0ULL || (b & 0xC0C0F0C0u) != 0x8080E080u) {
    return false;
  }
  const std::uint32_t c0 =
      static_cast<std::uint32_t>((a & 0x0F) << 12 | (a >> 8 & 0x3F) << 6 | (a >> 16 & 0x3F));
  const std::uint32_t c1 =
      static_cast<std::uint32_t>((a >> 24 & 0x0F) << 12 | (a >> 32 & 0x3F) << 6 | (a >> 40 & 0x3F));
  const std::uint32_t c2 =
      static_cast<std::uint32_t>((a >> 48 & 0x0F) << 12 | (a >> 56 & 0x3F) << 6) | (b & 0x3F);
  const std::uint32_t c3 = (b >> 8 & 0x0F) << 12 | (b >> 16 & 0x3F) << 6 | (b >> 24 & 0x3F);
  // Overlong forms (below U+0800) and surrogates go the long way.
  auto odd = [](std::uint32_t c) { return c < 0x800 || c - 0xD800 < 0x800; };
  if (odd(c0) || odd(c1) || odd(c2) || odd(c3)) return false;
  out[0] = static_cast<char16_t>(c0);
  out[1] = static_cast<char16_t>(c1);
  out[2] = static_cast<char16_t>(c2);
  out[3] = static_cast<char16_t>(c3);
  return true;
}

// Web pages mix short runs of ASCII markup with runs of CJK text, so each run is taken inline,
// eight ASCII bytes or four three-byte sequences at a time, with the output position in locals.
template <bool kWrite>
bool DecodeUtf8(const unsigned char* s, std::size_t n, Output<kWrite, char16_t>& out) {
  if constexpr (!kWrite) {
    const std::size_t units = WellFormedUtf8Units(s, n);
    if (units != SIZE_MAX) {
      out.Advance(units);
      return true;
    }
    // Not well-formed: count the way the conversion will convert, replacements and all.
  }
  char16_t scratch[4];
  std::size_t i = 0;
  while (i < n) {
    char16_t* const d = kWrite ? out.At() : nullptr;
    const std::size_t room = out.Remaining();
    std::size_t o = 0;
    if (i + 8 <= n && (Load64(s + i) & 0x8080808080808080ULL) == 0) {
      // A longer run of ASCII: find its end 32 bytes at a time, then widen it whole.
      const std::size_t count = std::min(Find<ByteClass::kNonAscii>(s, i + 8, n) - i, room - o);
      if constexpr (kWrite) WidenAscii(s + i, count, d + o);
      i += count;
      o += count;
    }
    while (i < n && s[i] < 0x80 && o < room) {
      if constexpr (kWrite) d[o] = s[i];
      ++i;
      ++o;
    }
    while (i + 12 <= n && room - o >= 4 && DecodeFourCjk(s + i, kWrite ? d + o : scratch)) {
      i += 12;
      o += 4;
    }
    while (i + 4 <= n && o < room) {
      const std::uint32_t w = Load32(s + i);
      std::uint32_t cp;
      if ((w & 0xC0C0F0) == 0x8080E0) {
        cp = (w & 0x0F) << 12 | (w & 0x3F00) >> 2 | (w >> 16 & 0x3F);
        if (cp < 0x800 || cp - 0xD800 < 0x800) break;  // overlong, or a surrogate
        i += 3;
      } else if ((w & 0xC0E0) == 0x80C0 && (w & 0x1E) != 0) {
        cp = (w & 0x1F) << 6 | (w >> 8 & 0x3F);
        i += 2;
      } else {
        break;
      }
      if constexpr (kWrite) d[o] = static_cast<char16_t>(cp);
      ++o;
    }
    out.Advance(o);
    if (i >= n) break;
    if (s[i] >= 0x80) {
      if (!DecodeUtf8Sequence(s, n, i, out)) return false;
    } else if (!out.Room(1)) {
      return false;
    }
  }
  return true;
}

// The character that stands for one the page lacks: one or two bytes.
struct DefaultChar {
  char bytes[2] = {'?', '\0'};
  std::size_t size = 1;
};

// The hot loops keep their output position in locals: stores through char* may alias anything,
// so a position kept in the Output object would be reloaded after every byte written.
template <bool kWrite>
bool Encode936(const Cp936Tables& tables, const char16_t* s, std::size_t n,
               const DefaultChar& default_char, bool& used_default, Output<kWrite, char>& out) {
  if constexpr (!kWrite) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__x86_64__)
    // Eight units at a time when each is ASCII or in the two-byte range; unsigned 16-bit
    // comparisons are made signed by flipping the top bit.
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i first = _mm_set1_epi16(static_cast<short>(tables.two_byte_first));
    const __m128i span =
        _mm_set1_epi16(static_cast<short>((tables.two_byte_last - tables.two_byte_first) ^ 0x8000));
    const __m128i ascii_end = _mm_set1_epi16(static_cast<short>(0x80 ^ 0x8000));
    const bool has_range = tables.two_byte_first <= tables.two_byte_last;
#endif
    while (i < n) {
#if defined(__x86_64__)
      if (has_range && i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i outside = _mm_cmpgt_epi16(_mm_xor_si128(_mm_sub_epi16(v, first), sign), span);
        const auto two = static_cast<unsigned>(~_mm_movemask_epi8(outside)) & 0xFFFFu;
        const auto ascii = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(v, sign), ascii_end)));
        if ((two | ascii) == 0xFFFF) {
          count += 8 + static_cast<std::size_t>(std::popcount(two)) / 2;
          i += 8;
          continue;
        }
      }
#endif
      const std::size_t length = tables.Length(s[i]);
      if (length != 0) [[likely]] {
        count += length;
        ++i;
        continue;
      }
      i += IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]) ? 2 : 1;
      used_default = true;
      count += default_char.size;
    }
    out.Advance(count);
    return true;
  } else {
    const std::uint16_t* const encode = tables.encode.data();
    char* const d = out.At();
    const std::size_t room = out.Remaining();
    std::size_t o = 0;
    std::size_t i = 0;
    bool fits = true;
    while (i < n) {
      const char16_t u = s[i];
#if defined(__x86_64__)
      if (u < 0x80 && i + 8 <= n && room - o >= 8) {
        // Eight ASCII units at a time, each narrowed to its byte.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
        const auto ascii =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
        if (ascii == 0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(v, v));
          i += 8;
          o += 8;
          continue;
        }
        // The ASCII units before the first other one (u at least), without looking again.
        const auto run = static_cast<std::size_t>(std::countr_one(ascii)) / 2;
        for (std::size_t k = 0; k < run; ++k) d[o + k] = static_cast<char>(s[i + k]);
        i += run;
        o += run;
        continue;
      }
#endif
      if (i + 4 < n && room - o >= 8 && u >= 0x80) {
        // Four double-byte characters in a row (the usual case in Chinese text) in one go.
        const std::uint16_t e0 = encode[u];
        const std::uint16_t e1 = encode[s[i + 1]];
        const std::uint16_t e2 = encode[s[i + 2]];
        const std::uint16_t e3 = encode[s[i + 3]];
        if (e0 >= 0x100 && e1 >= 0x100 && e2 >= 0x100 && e3 >= 0x100 && e0 != kUnmapped &&
            e1 != kUnmapped && e2 != kUnmapped && e3 != kUnmapped) {
          const char pairs[8] = {static_cast<char>(e0 >> 8), static_cast<char>(e0),
                                 static_cast<char>(e1 >> 8), static_cast<char>(e1),
                                 static_cast<char>(e2 >> 8), static_cast<char>(e2),
                                 static_cast<char>(e3 >> 8), static_cast<char>(e3)};
          std::memcpy(d + o, pairs, 8);
          o += 8;
          i += 4;
          continue;
        }
      }
      const std::uint16_t bytes = encode[u];  // lone surrogates are unmapped too
      if (bytes != kUnmapped) [[likely]] {
        const std::size_t length = bytes < 0x100 ? 1 : 2;
        if (room - o >= 2 && i + 1 < n) {
          // Both bytes, without a branch; after a single byte the next character overwrites the
          // second (so never after the last one: bytes past the result stay untouched).
          d[o] = static_cast<char>(length == 1 ? bytes : bytes >> 8);
          d[o + 1] = static_cast<char>(bytes & 0xFF);
        } else if (room - o >= length) {
          if (length == 2) {
            d[o] = static_cast<char>(bytes >> 8);
            d[o + 1] = static_cast<char>(bytes & 0xFF);
          } else {
            d[o] = static_cast<char>(bytes);
          }
        } else {
          fits = false;
          break;
        }
        o += length;
        ++i;
        continue;
      }
      // A character the page lacks: one beyond U+FFFF takes two units.
      i += IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1]) ? 2 : 1;
      used_default = true;
      if (room - o < default_char.size) {
        fits = false;
        break;
      }
      std::memcpy(d + o, default_char.bytes, default_char.size);
      o += default_char.size;
    }
    out.Advance(o);
    return fits;
  }
}

template <bool kWrite>
bool EncodeUtf8(const char16_t* s, std::size_t n, Output<kWrite, char>& out) {
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t cp = s[i];
    ++i;
    if (cp < 0x80) {
      if (!out.Put(static_cast<char>(cp))) return false;
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(cp)) && i < n && IsLowSurrogate(s[i])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i] - 0xDC00u);
      ++i;
    } else if (IsHighSurrogate(static_cast<char16_t>(cp)) ||
               IsLowSurrogate(static_cast<char16_t>(cp))) {
      cp = kReplacement;  // a lone surrogate is no character
    }
    char bytes[4];
    std::size_t count;
    if (cp < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | cp >> 6);
      count = 1;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | cp >> 12);
      bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      count = 2;
    } else {
      bytes[0] = static_cast<char>(0xF0 | cp >> 18);
      bytes[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      count = 3;
    }
    bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
    if (!out.Room(count)) return false;
    if constexpr (kWrite) std::memcpy(out.At(), bytes, count);
    out.Advance(count);
  }
  return true;
}

enum class Page { kUnknown, k936, kUtf8 };

Page Resolve(UINT code_page) {
  if (code_page == CP_UTF8) return Page::kUtf8;
  if ((code_page == CP_ACP || code_page == kSystemCodePage) && Tables().ready) return Page::k936;
  return Page::kUnknown;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
  const Page page = Resolve(codePage);
  if (page == Page::kUnknown || flags != 0 || src == nullptr || srcLen == 0 || srcLen < -1 ||
      dstLen < 0 || (dst == nullptr && dstLen != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const std::size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  std::size_t size;
  if (dstLen == 0) {
    Output<false, char16_t> out(nullptr, 0);
    if (page == Page::k936) {
      Decode936(Tables(), s, n, out);
    } else {
      DecodeUtf8(s, n, out);
    }
    size = out.size();
  } else {
    Output<true, char16_t> out(dst, static_cast<std::size_t>(dstLen));
    const bool fits = page == Page::k936 ? Decode936(Tables(), s, n, out) : DecodeUtf8(s, n, out);
    if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    size = out.size();
  }
  if (size > INT_MAX) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<int>(size);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  const Page page = Resolve(codePage);
  if (page == Page::kUnknown || flags != 0 || src == nullptr || srcLen == 0 || srcLen < -1 ||
      dstLen < 0 || (dst == nullptr && dstLen != 0) ||
      (page == Page::kUtf8 && (defaultChar != nullptr || usedDefault != nullptr)) ||
      (defaultChar != nullptr && *defaultChar == '\0')) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  DefaultChar default_char;
  if (defaultChar != nullptr) {
    const auto lead = static_cast<unsigned char>(defaultChar[0]);
    const auto trail = static_cast<unsigned char>(defaultChar[1]);
    default_char.bytes[0] = defaultChar[0];
    default_char.bytes[1] = defaultChar[1];
    default_char.size = IsLeadByte(lead) && IsTrailByte(trail) ? 2 : 1;
  }
  const std::size_t n =
      srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<std::size_t>(srcLen);
  bool used_default = false;
  std::size_t size;
  if (dstLen == 0) {
    Output<false, char> out(nullptr, 0);
    if (page == Page::k936) {
      Encode936(Tables(), src, n, default_char, used_default, out);
    } else {
      EncodeUtf8(src, n, out);
    }
    size = out.size();
  } else {
    Output<true, char> out(dst, static_cast<std::size_t>(dstLen));
    const bool fits = page == Page::k936
                          ? Encode936(Tables(), src, n, default_char, used_default, out)
                          : EncodeUtf8(src, n, out);
    if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    size = out.size();
  }
  if (size > INT_MAX) return Fail(ERROR_INVALID_PARAMETER);
  if (usedDefault != nullptr) *usedDefault = used_default ? kTrue : kFalse;
  return static_cast<int>(size);
}

}  // namespace platform
