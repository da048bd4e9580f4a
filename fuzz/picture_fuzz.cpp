// Arbitrary bytes as a JPEG, as a PNG, and as a label text: decoding refuses or succeeds without
// reading outside the input, and laying out never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/picture.h"
#include "platform/text_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Picture picture;
  if (platform::DecodeJpeg(data, size, &picture) &&
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    __builtin_trap();
  }
  if (platform::DecodePng(data, size, &picture) &&
      picture.mask.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::LayOutText(text, size % 2 == 0, [](char32_t code_point) { return code_point < 0x80; });
  return 0;
}
