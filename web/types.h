// The value types that the web-access and regular-expression libraries pass around.
// Plain values: safe to use from any thread, like the standard types they name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

// Bytes of text, in code page 936 unless a function says otherwise.
using Text = std::string;
// An ordered list of texts (1-based where an operation counts positions in it).
using TextList = std::vector<Text>;
// A counted byte buffer; also UTF-16LE wide text ending in one zero code unit.
using Bytes = std::vector<std::uint8_t>;

}  // namespace web
