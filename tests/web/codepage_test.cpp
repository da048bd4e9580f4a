#include "web/codepage.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace web {
namespace {

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buffer[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    s += buffer;
  }
  return s;
}

Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(MultiByteToWideTest, Conversions) {
  struct Case {
    std::string text;
    std::optional<int> code_page;
    Bytes expected;
  };
  const Case kCases[] = {
      {"", std::nullopt, B({0, 0})},
      {"", 936, B({0, 0})},
      {"abc", std::nullopt, B({0x61, 0, 0x62, 0, 0x63, 0, 0, 0})},
      {"abc", 936, B({0x61, 0, 0x62, 0, 0x63, 0, 0, 0})},
      {"\xE4\xB8\xAD\xE6\x96\x87", std::nullopt, B({0x2D, 0x4E, 0x87, 0x65, 0, 0})},
      {"\xE4\xB8\xAD\xE6\x96\x87", 65001, B({0x2D, 0x4E, 0x87, 0x65, 0, 0})},
      {"\xD6\xD0", 0, B({0x2D, 0x4E, 0, 0})},  // a supplied 0 is the system page, 936
      {"\xD6\xD0", 936, B({0x2D, 0x4E, 0, 0})},
      {"\xD6\xD0", std::nullopt, B({0xFD, 0xFF, 0xFD, 0xFF, 0, 0})},  // not UTF-8
      {std::string("a\0b", 3), std::nullopt, B({0x61, 0, 0, 0})},     // up to the first zero
      {std::string("\0b", 2), 936, B({0, 0})},
      {"\xF0\x9F\x98\x80", std::nullopt, B({0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
      // Unknown code pages give the empty buffer, also for the empty text.
      {"abc", 437, B({})},
      {"abc", -1, B({})},
      {"", 1252, B({})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" page "
                                    << (c.code_page ? std::to_string(*c.code_page) : "-"));
    EXPECT_EQ(Hex(MultiByteToWide(c.text, c.code_page)), Hex(c.expected));
  }
}

TEST(WideToMultiByteTest, Conversions) {
  struct Case {
    Bytes wide;
    std::optional<int> code_page;
    std::string expected;
  };
  const Case kCases[] = {
      {B({0x61, 0, 0x62, 0, 0x63, 0, 0, 0}), std::nullopt, "abc"},
      {B({0x2D, 0x4E, 0, 0}), 936, "\xD6\xD0"},
      {B({0x2D, 0x4E, 0, 0}), 65001, "\xE4\xB8\xAD"},
      {B({0x2D, 0x4E, 0, 0}), std::nullopt, "\xD6\xD0"},  // the system page, 936
      {B({0x2D, 0x4E, 0, 0}), 0, "\xD6\xD0"},
      {B({}), std::nullopt, ""},
      {B({0, 0}), std::nullopt, ""},
      {B({0x61, 0, 0, 0, 0x62, 0, 0, 0}), std::nullopt, "a"},  // stops at the first zero unit
      {B({0x61, 0, 0x62, 0}), std::nullopt, "ab"},             // no zero unit at all
      {B({0x61, 0, 0x62}), std::nullopt, "a"},                 // half a unit is left out
      {B({0x61}), std::nullopt, ""},
      {B({0x2D, 0x4E, 0x00, 0xAC, 0, 0}), 936, "\xD6\xD0?"},  // U+AC00: not in the page
      {B({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), 936, "?"},
      {B({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), 65001, "\xF0\x9F\x98\x80"},
      {B({0x00, 0xD8, 0x61, 0x00}), 65001,
       "\xEF\xBF\xBD"
       "a"},  // a lone surrogate
      {B({0x61, 0, 0, 0}), 437, ""},
      {B({0x61, 0, 0, 0}), -1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << Hex(c.wide) << "page " << (c.code_page ? std::to_string(*c.code_page) : "-"));
    EXPECT_EQ(WideToMultiByte(c.wide, c.code_page), c.expected);
  }
}

TEST(Utf8To936Test, Conversions) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"abc", "abc"},
      {"", ""},
      {"\xE2\x82\xAC", "\x80"},  // the euro sign is one byte in code page 936
      {"\xEA\xB0\x80", "?"},     // U+AC00 is not in the page
      {"\xF0\x9F\x98\x80"
       "x",
       "?x"},  // nor is anything beyond U+FFFF
      {"a\xFF"
       "b",
       "a?b"},  // invalid UTF-8 goes through U+FFFD to "?"
      {std::string("a\0b", 3), "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(Utf8To936(c.text), c.expected);
  }
}

// Large inputs go through whole, with mixed single- and double-byte characters at every offset.
TEST(CodePageScaleTest, LargeTextsConvertWhole) {
  std::string utf8;
  std::string gbk;
  for (int i = 0; i < 100000; ++i) {
    utf8 +=
        "ab\xE4\xB8\xAD"
        "c\xE6\x96\x87";
    gbk +=
        "ab\xD6\xD0"
        "c\xCE\xC4";
  }
  EXPECT_EQ(Utf8To936(utf8), gbk);
  const Bytes wide = MultiByteToWide(gbk, 936);
  EXPECT_EQ(wide.size(), 2 * (5 * 100000 + 1));
  EXPECT_EQ(wide, MultiByteToWide(utf8));
  EXPECT_EQ(WideToMultiByte(wide, 65001), utf8);
  EXPECT_EQ(WideToMultiByte(wide), gbk);
}

}  // namespace
}  // namespace web
