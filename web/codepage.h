// Conversions between Text (code page 936 or UTF-8 bytes) and Wide text (UTF-16LE code units in a
// byte buffer, ending in one zero unit), over the platform's MultiByteToWideChar and
// WideCharToMultiByte. Stateless: any thread may call them, also at the same time.
#pragma once

#include <optional>
#include <string_view>

#include "web/types.h"

namespace web {

// Returns `text` up to its first zero byte, read in `codePage` (omitted: 65001, UTF-8; a supplied
// 0 is the system code page, 936), as Wide text: the empty text gives the zero unit alone, an
// unknown code page the empty buffer. Invalid byte sequences become U+FFFD. A text whose length
// does not fit in an int gives the empty buffer, as the platform cannot take it.
Bytes MultiByteToWide(std::string_view text, std::optional<int> codePage = std::nullopt);

// Returns the code units of `wide` up to its first zero unit (or up to its last whole unit when it
// holds none) as Text in `codePage` (omitted: 0, the system code page, 936); a character the page
// lacks becomes "?", a lone surrogate going to UTF-8 U+FFFD. "" for an unknown code page.
Text WideToMultiByte(const Bytes& wide, std::optional<int> codePage = std::nullopt);

// Returns the UTF-8 `text` (up to its first zero byte) as Text in code page 936.
Text Utf8To936(std::string_view text);

}  // namespace web
