// The character structure of code page 936 text: which bytes start a character, and the ASCII case
// fold. Shared by the text routines and every caller that must agree with them on both.
// Plain functions and a per-search object without shared state: safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace web::cp936 {

// A byte that starts a double-byte character when a trail byte follows it.
constexpr bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// A byte that can be the second byte of a double-byte character (0x40-0x7E, 0x80-0xFE). A lead
// byte followed by anything else stands alone, so a broken character never swallows ASCII
// punctuation or control bytes.
constexpr bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// The single-byte letters A-Z fold to a-z; every other byte stays as it is.
constexpr unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Returns the length (1 or 2) of the character that begins at byte `pos` < text.size().
inline std::size_t CharLength(std::string_view text, std::size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() &&
                 IsTrailByte(static_cast<unsigned char>(text[pos + 1]))
             ? 2
             : 1;
}

// Returns true when all eight bytes at p are lead bytes (0x81-0xFE).
inline bool EightLeadBytes(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  auto has_zero_byte = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  return (v & kHighs) == kHighs && !has_zero_byte(v ^ kHighs) && !has_zero_byte(~v);
}

// Answers whether a character begins at a byte position, for positions asked in non-decreasing
// order. Each answer looks back only to the nearest byte that cannot be a lead byte or to the
// previous answer, so a whole pass over a text costs time linear in its length.
class BoundaryTracker {
 public:
  // `known_boundary` is a position already known to begin a character (0 always is).
  explicit BoundaryTracker(std::string_view text, std::size_t known_boundary = 0)
      : text_(text), anchor_(known_boundary) {}

  // Returns true when a character begins at `pos`; the end of the text counts as one.
  // `pos` must not be smaller than the position asked before.
  bool IsBoundary(std::size_t pos);

 private:
  unsigned char At(std::size_t pos) const { return static_cast<unsigned char>(text_[pos]); }

  std::string_view text_;
  std::size_t anchor_;  // a known character start; nothing before it is looked at again
  std::size_t last_pos_ = static_cast<std::size_t>(-1);
  bool last_answer_ = false;
};

inline bool BoundaryTracker::IsBoundary(std::size_t pos) {
  if (pos == last_pos_) return last_answer_;
  bool answer = true;
  if (pos < text_.size() && pos > anchor_ && IsLeadByte(At(pos - 1)) && IsTrailByte(At(pos))) {
    // The bytes from the last byte that cannot lead (or from the anchor) up to pos are all lead
    // bytes, and each of them takes the next one: the parity of that run decides.
    std::size_t run_start = pos - 1;
    while (run_start >= anchor_ + 8 && EightLeadBytes(text_.data() + run_start - 8)) run_start -= 8;
    while (run_start > anchor_ && IsLeadByte(At(run_start - 1))) --run_start;
    answer = (pos - run_start) % 2 == 0;
  }
  last_pos_ = pos;
  last_answer_ = answer;
  anchor_ = answer ? pos : pos + 1;
  return answer;
}

}  // namespace web::cp936
