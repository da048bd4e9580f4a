// Decoding pictures from memory: the banner and the icon decode; malformed, truncated and
// oversized input is refused without touching the output.
#include "platform/picture.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole resource as raw bytes from the source tree. A missing file gives an empty
// vector, which every caller rejects with ASSERT_FALSE(empty) before decoding, so a missing
// resource fails the test instead of passing as refused input.
Bytes ReadResource(const char* name) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/app/resources/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the first `size` bytes, which cuts a file inside its header or scan. The caller must keep
// `size` no larger than bytes.size().
Bytes Prefix(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The banner with its frame header's width field (after the SOF0 marker) replaced.
Bytes WithWidth(Bytes jpeg, int width) {
  // Finds the first 0xFF 0xC0 pair. In SOF0 the marker is followed by length (2 bytes), precision
  // (1) and height (2), so the big-endian width sits at i+7 and i+8. For example, 60000 is written
  // as 0xEA, 0x60. The i + 9 bound keeps i+8 in range. Input without SOF0 comes back unchanged.
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  }
  return jpeg;
}

TEST(DecodeJpegTest, DecodesTheBannerToRgbRows) {
  const Bytes banner = ReadResource("banner.jpg");
  ASSERT_FALSE(banner.empty());
  platform::Picture picture;
  ASSERT_TRUE(platform::DecodeJpeg(banner.data(), banner.size(), &picture));
  EXPECT_EQ(picture.width, 489);
  EXPECT_EQ(picture.height, 154);
  // Pixels are packed row by row, 3 bytes each, with no padding: 489 * 154 * 3 = 225,918 bytes. A
  // JPEG gets no mask.
  EXPECT_EQ(picture.rgb.size(), 489u * 154u * 3u);
  EXPECT_TRUE(picture.mask.empty());
  // The red stripe across the banner at rows 118-124 is #E63946: red comes first.
  const std::size_t at = (121u * 489u + 10u) * 3u;
  // at = (121 * 489 + 10) * 3 = 177,537, which is column 10 of row 121. The tolerance of 16 allows
  // for lossy compression.
  EXPECT_NEAR(picture.rgb[at], 0xE6, 16);
  EXPECT_NEAR(picture.rgb[at + 1], 0x39, 16);
  EXPECT_NEAR(picture.rgb[at + 2], 0x46, 16);
}

TEST(DecodePngTest, DecodesTheIconWithItsMask) {
  const Bytes icon = ReadResource("icon.png");
  ASSERT_FALSE(icon.empty());
  platform::Picture picture;
  ASSERT_TRUE(platform::DecodePng(icon.data(), icon.size(), &picture));
  EXPECT_EQ(picture.width, 48);
  EXPECT_EQ(picture.height, 48);
  ASSERT_EQ(picture.rgb.size(), 48u * 48u * 3u);
  // The mask has one entry per pixel, unlike rgb's three.
  ASSERT_EQ(picture.mask.size(), 48u * 48u);
  EXPECT_EQ(picture.mask[0], 0) << "the rounded corner is transparent";
  // Entry 24 * 48 + 24 = 1176 is row 24, column 24.
  EXPECT_EQ(picture.mask[24 * 48 + 24], 1) << "the middle is opaque";
}

TEST(DecodePictureTest, RefusesBadInputAndLeavesTheOutputAlone) {
  const Bytes banner = ReadResource("banner.jpg");
  const Bytes icon = ReadResource("icon.png");
  ASSERT_FALSE(banner.empty());
  ASSERT_FALSE(icon.empty());
  enum Kind { kJpeg, kPng };
  struct Case {
    const char* name;
    Kind kind;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"empty JPEG", kJpeg, {}},
      {"start marker only", kJpeg, {0xFF, 0xD8}},
      {"JPEG cut in its header", kJpeg, Prefix(banner, 300)},
      {"JPEG cut in its scan", kJpeg, Prefix(banner, banner.size() / 2)},
      {"JPEG of width 0", kJpeg, WithWidth(banner, 0)},
      {"JPEG claiming 60000 pixels across", kJpeg, WithWidth(banner, 60000)},
      {"PNG given as JPEG", kJpeg, icon},
      {"text given as JPEG", kJpeg, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'}},
      {"empty PNG", kPng, {}},
      {"PNG signature only", kPng, Prefix(icon, 8)},
      {"PNG cut in half", kPng, Prefix(icon, icon.size() / 2)},
      {"JPEG given as PNG", kPng, banner},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Picture picture;
    // A sentinel: after a refusal it must still read 7 and rgb must stay empty, so a decoder that
    // fails must not have written anything first.
    picture.width = 7;
    // Clearing the error first proves that the failing call itself set ERROR_INVALID_DATA, not an
    // earlier one.
    platform::SetLastError(platform::ERROR_SUCCESS);
    const bool decoded = c.kind == kJpeg
                             ? platform::DecodeJpeg(c.bytes.data(), c.bytes.size(), &picture)
                             : platform::DecodePng(c.bytes.data(), c.bytes.size(), &picture);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_DATA);
    EXPECT_EQ(picture.width, 7);
    EXPECT_TRUE(picture.rgb.empty());
  }
}

}  // namespace
