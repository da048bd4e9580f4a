// Pictures decoded from bytes in memory: JPEG (the banner) and PNG (icons, with a 1-bit mask).
// The decoders keep no state between calls and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// A decoded picture: rows of 24-bit RGB from the top, and optionally a 1-bit mask.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;   // width * height * 3 bytes
  std::vector<std::uint8_t> mask;  // empty, or width * height bytes of 0 (transparent) / 1 (opaque)
};

// Largest width or height a decoder accepts; bigger claims are refused before any allocation.
inline constexpr int kMaxPictureSide = 4096;

// Decodes a JPEG (baseline or progressive; grey, YCbCr or RGB) read from exactly `size` bytes.
// Returns false and sets ERROR_INVALID_DATA on any malformed, truncated or oversized input.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Picture* out);

// Decodes a PNG read from exactly `size` bytes; alpha below 128 becomes transparent in the mask.
// Returns false and sets ERROR_INVALID_DATA on any malformed, truncated or oversized input.
bool DecodePng(const std::uint8_t* data, std::size_t size, Picture* out);

}  // namespace platform
