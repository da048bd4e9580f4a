// Which UTF-16 code units stand for exactly one code page 936 character that converts back to
// itself, and how many bytes that character has. Internal to the regular-expression object.
// Thread-safety: the table is built once, at first use, and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regex {

// Classifies the `count` (at most 64) units at `units`. Returns true when every one of them is
// whole: exactly one character of code page 936 (a byte, or a lead and a trail byte) reads as it,
// and it converts back to that character's bytes through the system code page. Then bit k of
// `two_bytes` is set exactly when unit k is a two-byte character; otherwise `two_bytes` is
// unspecified. The zero unit, surrogates and U+FFFD (which stands for every invalid sequence) are
// never whole.
bool ClassifyWholeUnits(const char16_t* units, std::size_t count, std::uint64_t& two_bytes);

}  // namespace regex
