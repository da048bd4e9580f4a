// A deliberately naive model of the searches in web/text.h, used to cross-check the fast ones:
// it walks the characters from the first byte and compares at every character start.
// Quadratic and allocation-happy on purpose; only for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace web::reference {

// Returns, for every byte of `text`, whether a character begins there.
inline std::vector<bool> CharacterStarts(std::string_view text) {
  std::vector<bool> starts(text.size(), false);
  std::size_t i = 0;
  while (i < text.size()) {
    starts[i] = true;
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool pair = lead >= 0x81 && lead <= 0xFE && i + 1 < text.size() &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x40 &&
                      static_cast<unsigned char>(text[i + 1]) != 0x7F &&
                      static_cast<unsigned char>(text[i + 1]) != 0xFF;
    i += pair ? 2 : 1;
  }
  return starts;
}

inline unsigned char Lower(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// Returns the 0-based positions of every occurrence (overlapping ones included) of a non-empty
// `what` that begins on a character start; letters fold only where the text's byte is not the
// second byte of a character.
inline std::vector<std::size_t> Occurrences(std::string_view text, std::string_view what,
                                            bool fold) {
  std::vector<std::size_t> found;
  if (what.empty() || what.size() > text.size()) return found;
  const std::vector<bool> starts = CharacterStarts(text);
  for (std::size_t c = 0; c + what.size() <= text.size(); ++c) {
    if (!starts[c]) continue;
    bool match = true;
    for (std::size_t j = 0; j < what.size() && match; ++j) {
      const auto t = static_cast<unsigned char>(text[c + j]);
      const auto w = static_cast<unsigned char>(what[j]);
      const bool letter = (t >= 'A' && t <= 'Z') || (t >= 'a' && t <= 'z');
      match = t == w || (fold && starts[c + j] && letter && Lower(t) == Lower(w));
    }
    if (match) found.push_back(c);
  }
  return found;
}

// Keeps the occurrences taken from left to right without overlap.
inline std::vector<std::size_t> WithoutOverlap(const std::vector<std::size_t>& all,
                                               std::size_t length) {
  std::vector<std::size_t> kept;
  for (std::size_t c : all) {
    if (kept.empty() || c >= kept.back() + length) kept.push_back(c);
  }
  return kept;
}

}  // namespace web::reference
