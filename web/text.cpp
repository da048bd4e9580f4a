// Every search here goes through one Matcher: a Knuth-Morris-Pratt automaton over the needle's
// case-folded bytes. In its start state it jumps to the next place where the needle could begin:
// where its rarest byte stands (memchr) or, ignoring case, where its two rarest bytes stand (a
// vector compare that accepts both cases of a letter), so ordinary searches run at memory speed.
// A partial match never re-reads text, and character boundaries are confirmed by a tracker that
// only moves forward, so every routine stays linear in its input.
//
// Ignoring case compares "canonical" bytes: single-byte letters folded, trail bytes as they are.
// A trail byte keeps its case because it is part of a double-byte character, so the canonical
// form of a byte depends on the text before it; the automaton carries that state along.
#include "web/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "web/cp936.h"

namespace web {
namespace {

using cp936::FoldAscii;
using cp936::IsLeadByte;
using cp936::IsTrailByte;

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kMaxPosition = INT_MAX;  // positions are reported as int
// "#引号": a number sign followed by the two characters 引号 in code page 936.
constexpr std::string_view kQuoteToken = "#\xD2\xFD\xBA\xC5";

const unsigned char* U8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

bool IsLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// How often a byte turns up in the texts searched here (web pages, headers, cookies, Chinese
// prose), lower being rarer. The searches look for a needle's rarest bytes first.
constexpr std::array<std::uint8_t, 256> kCommonness = [] {
  std::array<std::uint8_t, 256> rank{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b < 0xFF) {
      rank[b] = 7;  // every byte of Chinese text
    } else if (b >= 'A' && b <= 'Z') {
      rank[b] = 2;
    } else if (b >= 'a' && b <= 'z') {
      rank[b] = 4;
    } else if (b >= '0' && b <= '9') {
      rank[b] = 3;
    } else {
      rank[b] = b < 0x20 || b == 0xFF ? 0 : 1;
    }
  }
  for (char c : std::string_view("etaoinsrhldcu")) rank[static_cast<unsigned char>(c)] = 5;
  for (char c : std::string_view("\r\n\t<>\"=/.,;:-_")) rank[static_cast<unsigned char>(c)] = 3;
  rank[' '] = 7;
  return rank;
}();

int Commonness(unsigned char b) { return kCommonness[b]; }

// The needle offsets whose bytes a candidate must show before it is looked at closely: the rarest
// byte and the second rarest (the same offset for a one-byte needle). A byte compares as
// (text | mask) == value, which with mask 0x20 accepts both cases of a letter.
struct Filter {
  std::size_t rarest = 0;
  std::size_t offset1 = 0;
  std::size_t offset2 = 0;
  unsigned char value1 = 0;
  unsigned char value2 = 0;
  unsigned char mask1 = 0;
  unsigned char mask2 = 0;
};

Filter MakeFilter(const unsigned char* needle, std::size_t length, bool fold) {
  auto commonness = [&](std::size_t k) {
    const unsigned char b = needle[k];
    return fold && IsLetter(b) ? Commonness(FoldAscii(b)) + 1 : Commonness(b);
  };
  std::size_t best = 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (commonness(k) < commonness(best)) best = k;
  }
  std::size_t second = best;
  for (std::size_t k = 0; k < length; ++k) {
    if (k != best && (second == best || commonness(k) < commonness(second))) second = k;
  }
  Filter filter;
  filter.rarest = best;
  filter.offset1 = std::min(best, second);
  filter.offset2 = std::max(best, second);
  filter.mask1 = fold && IsLetter(needle[filter.offset1]) ? 0x20 : 0;
  filter.mask2 = fold && IsLetter(needle[filter.offset2]) ? 0x20 : 0;
  filter.value1 = needle[filter.offset1] | filter.mask1;
  filter.value2 = needle[filter.offset2] | filter.mask2;
  return filter;
}

// Each Scan returns the first p in [from, last] whose bytes at p + offset1 and p + offset2 pass
// the filter; last + 1 when there is none. The caller guarantees p + offset2 < text size.
std::size_t ScanPlain(const unsigned char* s, std::size_t from, std::size_t last, const Filter& f) {
  for (std::size_t p = from; p <= last; ++p) {
    if ((s[p + f.offset1] | f.mask1) == f.value1 && (s[p + f.offset2] | f.mask2) == f.value2) {
      return p;
    }
  }
  return last + 1;
}

#if defined(__x86_64__)
std::size_t ScanSse2(const unsigned char* s, std::size_t from, std::size_t last, const Filter& f) {
  const __m128i mask1 = _mm_set1_epi8(static_cast<char>(f.mask1));
  const __m128i mask2 = _mm_set1_epi8(static_cast<char>(f.mask2));
  const __m128i value1 = _mm_set1_epi8(static_cast<char>(f.value1));
  const __m128i value2 = _mm_set1_epi8(static_cast<char>(f.value2));
  std::size_t p = from;
  for (; p + 16 <= last + 1; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + f.offset1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + f.offset2));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, mask1), value1),
                                      _mm_cmpeq_epi8(_mm_or_si128(b, mask2), value2));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits != 0) return p + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return ScanPlain(s, p, last, f);
}

__attribute__((target("avx2"))) std::size_t ScanAvx2(const unsigned char* s, std::size_t from,
                                                     std::size_t last, const Filter& f) {
  const __m256i mask1 = _mm256_set1_epi8(static_cast<char>(f.mask1));
  const __m256i mask2 = _mm256_set1_epi8(static_cast<char>(f.mask2));
  const __m256i value1 = _mm256_set1_epi8(static_cast<char>(f.value1));
  const __m256i value2 = _mm256_set1_epi8(static_cast<char>(f.value2));
  std::size_t p = from;
  for (; p + 32 <= last + 1; p += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + f.offset1));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + f.offset2));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, mask1), value1),
                                         _mm256_cmpeq_epi8(_mm256_or_si256(b, mask2), value2));
    const auto bits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (bits != 0) return p + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return ScanSse2(s, p, last, f);
}
#endif

std::size_t Scan(const unsigned char* s, std::size_t from, std::size_t last, const Filter& f) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 ? ScanAvx2(s, from, last, f) : ScanSse2(s, from, last, f);
#else
  return ScanPlain(s, from, last, f);
#endif
}

// Returns how many leading bytes of a and b (at most `limit`) are equal, eight at a time.
std::size_t CommonPrefix(const unsigned char* a, const unsigned char* b, std::size_t limit) {
  std::size_t j = 0;
  for (; j + 8 <= limit; j += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + j, 8);
    std::memcpy(&y, b + j, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        return j + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
      } else {
        break;
      }
    }
  }
  while (j < limit && a[j] == b[j]) ++j;
  return j;
}

// Enumerates, in increasing order, the positions in [from, last_start] where the needle occurs on
// a character boundary of the text.
class Matcher {
 public:
  // `overlapping` false drops a partial match once an occurrence is reported, so the next one
  // begins after it (left-to-right occurrences without overlap).
  Matcher(std::string_view text, std::string_view needle, bool fold, std::size_t from,
          std::size_t last_start, bool overlapping)
      : text_(U8(text)),
        size_(text.size()),
        fold_(fold),
        overlapping_(overlapping),
        i_(from),
        last_start_(last_start),
        boundaries_(text) {
    if (fold_) {
      // The needle's canonical form, with its own character structure from its first byte.
      canonical_.assign(needle);
      for (std::size_t j = 0; j < canonical_.size(); ++j) {
        if (cp936::CharLength(needle, j) == 2) {
          ++j;  // the trail byte keeps its case
        } else {
          canonical_[j] = static_cast<char>(FoldAscii(static_cast<unsigned char>(canonical_[j])));
        }
      }
      needle_ = U8(canonical_);
    } else {
      needle_ = U8(needle);
    }
    length_ = needle.size();
    filter_ = MakeFilter(needle_, length_, fold_);
  }

  // Returns the next occurrence, kNone when there is no further one.
  std::size_t Next() { return fold_ ? Run<true>() : Run<false>(); }

 private:
  template <bool kFold>
  std::size_t Run();
  // The next position at or after i_ that could begin an occurrence; > last_start_ if none.
  std::size_t NextCandidate() const;
  std::size_t Fail(std::size_t q);

  const unsigned char* text_;
  std::size_t size_;
  std::string canonical_;
  const unsigned char* needle_ = nullptr;
  std::size_t length_ = 0;
  Filter filter_;
  bool fold_;
  bool overlapping_;
  bool done_ = false;
  std::size_t i_;       // next text byte to read
  std::size_t q_ = 0;   // needle bytes matched just before i_
  bool trail_ = false;  // text_[i_] is a trail byte (kept while q_ > 0, folding only)
  std::size_t last_start_;
  // fail_[k]: length of the longest proper border of the needle's first k bytes. Built on first
  // need, in place for short needles: most searches need it only now and then, or never.
  std::array<std::uint32_t, 33> short_fail_;  // no zeroing: most searches never read it
  std::vector<std::size_t> long_fail_;
  bool fail_built_ = false;
  cp936::BoundaryTracker boundaries_;
};

std::size_t Matcher::NextCandidate() const {
  if (!fold_) {
    // One byte, the rarest, found with memchr: as fast as memory can be read when it is rare.
    const std::size_t k = filter_.rarest;
    const void* hit = std::memchr(text_ + i_ + k, needle_[k], last_start_ - i_ + 1);
    return hit == nullptr
               ? last_start_ + 1
               : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - text_) - k;
  }
  return Scan(text_, i_, last_start_, filter_);
}

std::size_t Matcher::Fail(std::size_t q) {
  if (q <= 1) return 0;
  const bool is_short = length_ < short_fail_.size();
  if (!fail_built_) {
    fail_built_ = true;
    if (is_short) {
      short_fail_[0] = 0;
      short_fail_[1] = 0;
    } else {
      long_fail_.assign(length_ + 1, 0);
    }
    auto fail = [&](std::size_t k) -> std::size_t {
      return is_short ? short_fail_[k] : long_fail_[k];
    };
    std::size_t k = 0;
    for (std::size_t j = 1; j < length_; ++j) {
      while (k > 0 && needle_[j] != needle_[k]) k = fail(k);
      if (needle_[j] == needle_[k]) ++k;
      if (is_short) {
        short_fail_[j + 1] = static_cast<std::uint32_t>(k);
      } else {
        long_fail_[j + 1] = k;
      }
    }
  }
  return is_short ? short_fail_[q] : long_fail_[q];
}

template <bool kFold>
std::size_t Matcher::Run() {
  while (!done_) {
    if (q_ == 0) {
      if (i_ > last_start_) break;
      const std::size_t c = NextCandidate();
      if (c > last_start_) break;
      i_ = c + 1;
      if constexpr (kFold) {
        // An occurrence cannot begin inside a character, so a partial match from there is
        // useless; starting afresh at the next byte loses nothing.
        if (FoldAscii(text_[c]) != needle_[0] || !boundaries_.IsBoundary(c)) continue;
        trail_ = IsLeadByte(text_[c]) && i_ < size_ && IsTrailByte(text_[i_]);
      } else {
        if (text_[c] != needle_[0]) continue;
      }
      q_ = 1;
    } else if constexpr (kFold) {
      if (i_ >= size_) break;
      const unsigned char t = text_[i_];
      if ((trail_ ? t : FoldAscii(t)) != needle_[q_]) {
        q_ = Fail(q_);
        continue;
      }
      trail_ = !trail_ && IsLeadByte(t) && i_ + 1 < size_ && IsTrailByte(text_[i_ + 1]);
      ++i_;
      ++q_;
    } else {
      const std::size_t same =
          CommonPrefix(text_ + i_, needle_ + q_, std::min(length_ - q_, size_ - i_));
      i_ += same;
      q_ += same;
      if (q_ < length_) {
        if (i_ >= size_) break;
        q_ = Fail(q_);  // text_[i_] differs from needle_[q_]
        continue;
      }
    }
    if (q_ == length_) {
      const std::size_t c = i_ - length_;
      if (c > last_start_) break;  // later partial matches begin later still
      if (boundaries_.IsBoundary(c)) {
        q_ = overlapping_ ? Fail(length_) : 0;
        return c;
      }
      q_ = Fail(length_);
    }
  }
  done_ = true;
  return kNone;
}

// How many places holding the needle's first byte a case-sensitive search compares whole before it
// sets up the matcher. Many searches end at the first of them (a text looked for where it is
// known to stand); a few more cost little, and the matcher takes over from where they stopped.
constexpr int kQuickTries = 4;

// Returns the 0-based position of the first occurrence at or after byte `from`; kNone if none.
std::size_t FindFirst(std::string_view text, std::string_view what, std::size_t from, bool fold) {
  if (what.empty() || what.size() > text.size() || from > text.size() - what.size()) return kNone;
  const std::size_t last_start = text.size() - what.size();
  if (!fold) {
    const unsigned char* s = U8(text);
    cp936::BoundaryTracker boundaries(text);
    for (int tries = 0; tries < kQuickTries; ++tries) {
      const void* hit = std::memchr(s + from, what[0], last_start - from + 1);
      if (hit == nullptr) return kNone;  // no occurrence can begin without the first byte
      const auto c = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - s);
      if (std::memcmp(s + c + 1, what.data() + 1, what.size() - 1) == 0 &&
          boundaries.IsBoundary(c)) {
        return c;
      }
      if (c == last_start) return kNone;
      from = c + 1;
    }
  }
  return Matcher(text, what, fold, from, last_start, true).Next();
}

// Returns the 0-based position of the last occurrence that begins before byte `end`; kNone if
// none. Searching forward keeps the boundary tracking one-directional.
std::size_t FindLast(std::string_view text, std::string_view what, std::size_t end, bool fold) {
  if (what.empty() || what.size() > text.size() || end == 0) return kNone;
  Matcher matcher(text, what, fold, 0, std::min(end - 1, text.size() - what.size()), true);
  std::size_t last = kNone;
  for (std::size_t c = matcher.Next(); c != kNone; c = matcher.Next()) last = c;
  return last;
}

// Converts a 1-based start to a 0-based byte offset (0 or below means the first byte).
std::size_t StartOffset(long long start) {
  return start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
}

// The 0-based end for "begins before the 1-based position `start`".
std::size_t EndBefore(long long start) {
  return start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
}

int ToPosition(std::size_t offset) {
  return offset == kNone || offset >= kMaxPosition ? -1 : static_cast<int>(offset + 1);
}

bool IsSingleBlank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Returns the length of the blank that begins at the character boundary `pos`, 0 for none.
std::size_t BlankLength(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (IsSingleBlank(b)) return 1;
  if (b == 0xA1 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xA1) {
    return 2;
  }
  return 0;
}

}  // namespace

int FindText(std::string_view text, std::string_view what, int start, bool caseInsensitive) {
  if (what.empty()) {
    const std::size_t offset = StartOffset(start);
    return offset <= text.size() ? ToPosition(offset) : -1;
  }
  return ToPosition(FindFirst(text, what, StartOffset(start), caseInsensitive));
}

int FindTextFromEnd(std::string_view text, std::string_view what, std::optional<int> start,
                    bool caseInsensitive) {
  std::size_t end = start.has_value() ? EndBefore(*start) : text.size();
  end = std::min(end, kMaxPosition);  // beyond it no position could be reported
  return ToPosition(FindLast(text, what, end, caseInsensitive));
}

Text TrimBlanks(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t begin = 0;
  while (begin < size) {
    const std::size_t blank = BlankLength(text, begin);
    if (blank == 0) break;
    begin += blank;
  }
  // Only the tail made of blank bytes (and A1 bytes) needs walking character by character.
  std::size_t tail = size;
  while (tail > begin) {
    const auto b = static_cast<unsigned char>(text[tail - 1]);
    if (!IsSingleBlank(b) && b != 0xA1) break;
    --tail;
  }
  cp936::BoundaryTracker boundaries(text, begin);
  std::size_t i = tail;
  if (!boundaries.IsBoundary(tail)) ++i;  // `tail` is the trail byte of a non-blank character
  std::size_t end = i;
  while (i < size) {
    const std::size_t blank = BlankLength(text, i);
    if (blank != 0) {
      i += blank;
    } else {
      i += cp936::CharLength(text, i);
      end = i;
    }
  }
  return Text(text.substr(begin, end - begin));
}

Text RemoveAllBlanks(std::string_view text) {
  const unsigned char* s = U8(text);
  const std::size_t size = text.size();
  Text out;
  out.reserve(size);
  std::size_t kept_from = 0;
  std::size_t i = 0;
  while (i < size) {
    std::size_t blank = 0;
    if (s[i] < 0x80) {
      if (IsSingleBlank(s[i])) blank = 1;
    } else if (cp936::CharLength(text, i) == 2) {
      if (s[i] == 0xA1 && s[i + 1] == 0xA1) blank = 2;
      if (blank == 0) ++i;  // step over the trail byte as well
    }
    if (blank == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(kept_from, i - kept_from));
    i += blank;
    kept_from = i;
  }
  out.append(text.substr(kept_from));
  return out;
}

TextList SplitText(std::string_view text, std::string_view separator) {
  TextList pieces;
  if (text.empty()) return pieces;
  std::size_t piece_begin = 0;
  if (!separator.empty() && separator.size() <= text.size()) {
    Matcher matcher(text, separator, false, 0, text.size() - separator.size(), false);
    for (std::size_t c = matcher.Next(); c != kNone; c = matcher.Next()) {
      pieces.emplace_back(text.substr(piece_begin, c - piece_begin));
      piece_begin = c + separator.size();
    }
  }
  pieces.emplace_back(text.substr(piece_begin));
  return pieces;
}

Text ReplaceText(std::string_view text, std::string_view what, std::string_view by,
                 bool caseSensitive) {
  if (what.empty() || what.size() > text.size()) return Text(text);
  Matcher matcher(text, what, !caseSensitive, 0, text.size() - what.size(), false);
  Text out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t c = matcher.Next(); c != kNone; c = matcher.Next()) {
    out.append(text.substr(copied, c - copied));
    out.append(by);
    copied = c + what.size();
  }
  out.append(text.substr(copied));
  return out;
}

Text TextBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                 int start, bool caseInsensitive) {
  const Text left = ReplaceText(leftMarker, kQuoteToken, "\"");
  const Text right = ReplaceText(rightMarker, kQuoteToken, "\"");
  const std::size_t p = FindFirst(text, left, StartOffset(start), caseInsensitive);
  if (p == kNone) return Text();
  const std::size_t b = p + left.size();
  const std::size_t q = FindFirst(text, right, b, caseInsensitive);
  if (q == kNone) return Text();
  return Text(text.substr(b, q - b));
}

Text TextAfterColon(std::string_view text) {
  const std::size_t p = FindFirst(text, ":", 0, false);
  if (p == kNone) return Text();
  return TrimBlanks(text.substr(p + 1));
}

Text TextBefore(std::string_view text, std::string_view marker, int start, bool caseInsensitive) {
  const std::size_t p = FindFirst(text, marker, StartOffset(start), caseInsensitive);
  if (p == kNone) return Text();
  return Text(text.substr(0, p));
}

Text TextAfterLast(std::string_view text, std::string_view marker, std::optional<int> reverseStart,
                   bool caseInsensitive) {
  const long long r =
      reverseStart.has_value() ? *reverseStart : static_cast<long long>(text.size());
  const std::size_t p = FindLast(text, marker, EndBefore(r), caseInsensitive);
  if (p == kNone) return Text();
  return Text(text.substr(p + marker.size()));
}

}  // namespace web
