// Feeds arbitrary text to the header-line splitter: it must never crash, and no line it accepts
// may hold a byte that could end a header line early or start another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/header_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = platform::SplitHeaderLines(text);
  if (!lines) return 0;
  std::size_t kept = 0;
  for (const platform::HeaderLine& line : *lines) {
    for (char c : line.line) {
      const unsigned char u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) std::abort();
    }
    if (!platform::IsHttpToken(line.name)) std::abort();
    if (line.line.substr(0, line.name.size()) != line.name) std::abort();
    if (line.line.size() <= line.name.size() || line.line[line.name.size()] != ':') std::abort();
    if (line.line.data() < text.data() ||
        line.line.data() + line.line.size() > text.data() + size) {
      std::abort();
    }
    kept += line.line.size();
  }
  if (kept > size) std::abort();
  return 0;
}
