// Splitting and checking the header lines a caller hands to a request, so that nothing it writes
// can add a line of its own or break the request's framing. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// One "name: value" line; the views point into the text that was split.
struct HeaderLine {
  std::string_view line;   // the whole line as given, without its CRLF
  std::string_view name;   // the bytes before the colon
  std::string_view value;  // the bytes after the colon, blanks around them removed
};

// Splits `text` at each CRLF into header lines, in order; lines that are empty or hold only
// blanks and tabs are skipped. Returns nullopt when any line holds a CR or LF that is not part of
// a CRLF pair, a control byte other than tab (DEL included), or is not a token name directly
// followed by ':'.
std::optional<std::vector<HeaderLine>> SplitHeaderLines(std::string_view text);

// Returns true when `text` is a non-empty HTTP token (the characters a header name or a method
// may hold).
bool IsHttpToken(std::string_view text);

// Returns true when `a` and `b` are equal, ASCII letters compared without regard to case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
