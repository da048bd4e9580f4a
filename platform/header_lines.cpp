/*
 * Checks header text a caller supplies. SplitHeaderLines cuts it at each CRLF and skips blank
 * lines. It rejects any line that holds a control byte other than tab, or that lacks a token name
 * before its first colon. The results are views into the input. IsHttpToken and EqualsIgnoreCase
 * are byte-level helpers, and EqualsIgnoreCase folds case only for ASCII letters.
 */
#include "platform/header_lines.h"

#include <cstring>

namespace platform {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The c != '\0' test is needed because strchr also finds the string's terminating NUL, so
  // without it a zero byte would pass as a token character.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

std::optional<std::vector<HeaderLine>> SplitHeaderLines(std::string_view text) {
  std::vector<HeaderLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    for (char c : line) {
      const unsigned char u = static_cast<unsigned char>(c);
      // A lone CR or LF inside a line is caught here, since the text is split only at CRLF pairs
      // and both bytes are below 0x20.
      if ((u < 0x20 && c != '\t') || u == 0x7f) return std::nullopt;
    }
    if (Trim(line).empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsHttpToken(line.substr(0, colon))) {
      return std::nullopt;
    }
    lines.push_back({line, line.substr(0, colon), Trim(line.substr(colon + 1))});
  }
  return lines;
}

}  // namespace platform
