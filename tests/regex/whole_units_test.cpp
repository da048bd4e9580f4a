// Whole units: those that stand for exactly one code page 936 character converting back to itself.
#include "regex/whole_units.h"

#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace regex {
namespace {

struct Unit {
  bool whole;
  bool two_bytes;
};

Unit ClassifyOne(char16_t u) {
  std::uint64_t two = 0;
  const bool whole = ClassifyWholeUnits(&u, 1, two);
  return {whole, whole && two == 1};
}

TEST(WholeUnitsTest, SingleUnits) {
  struct Case {
    const char* name;
    char16_t unit;
    bool whole;
    bool two_bytes;
  };
  const Case kCases[] = {
      {"ASCII", u'a', true, false},
      {"an ideograph", 0x4E2D, true, true},
      {"ideographic space", 0x3000, true, true},
      {"fullwidth comma", 0xFF0C, true, true},
      {"euro sign, the byte 80", 0x20AC, true, false},
      {"zero", 0x0000, false, false},
      {"replacement character, read from every invalid sequence", 0xFFFD, false, false},
      {"a character the page lacks", 0xAC00, false, false},
      {"first half of a surrogate pair", 0xD83D, false, false},
      {"second half of a surrogate pair", 0xDE00, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Unit unit = ClassifyOne(c.unit);
    EXPECT_EQ(unit.whole, c.whole);
    EXPECT_EQ(unit.two_bytes, c.two_bytes);
  }
}

// Every whole unit converts to its bytes and those bytes read back as the unit.
TEST(WholeUnitsTest, WholeUnitsConvertBackAndForth) {
  for (unsigned value = 0; value < 0x10000; ++value) {
    const auto u = static_cast<char16_t>(value);
    const Unit unit = ClassifyOne(u);
    if (!unit.whole) continue;
    char bytes[4];
    const int n = platform::WideCharToMultiByte(936, 0, &u, 1, bytes, 4, nullptr, nullptr);
    ASSERT_EQ(n, unit.two_bytes ? 2 : 1) << std::hex << value;
    char16_t back[2];
    ASSERT_EQ(platform::MultiByteToWideChar(936, 0, bytes, n, back, 2), 1) << std::hex << value;
    ASSERT_EQ(back[0], u) << std::hex << value;
  }
}

// Units classified eight at a time answer as they do one at a time, wherever the blocks fall.
TEST(WholeUnitsTest, BlocksAgreeWithSingleUnits) {
  const char16_t kAlphabet[] = {u'a',   u'<',   u'~',   0x4E2D, 0x9FA5, 0x4E00, 0x3000,
                                0x20AC, 0xFF0C, 0x00E9, 0xFFFD, 0xAC00, 0x0000, 0xD83D};
  std::mt19937 random(936);
  for (int round = 0; round < 2000; ++round) {
    // Mostly units that are classified in bulk, now and then one that is not.
    const bool rare = round % 3 == 0;
    const std::size_t count = 1 + random() % 64;
    std::u16string units;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t pick =
          rare && random() % 16 == 0 ? random() % std::size(kAlphabet) : random() % 5;
      units += kAlphabet[pick];
    }
    bool whole = true;
    std::uint64_t expected = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const Unit unit = ClassifyOne(units[k]);
      whole = whole && unit.whole;
      expected |= static_cast<std::uint64_t>(unit.two_bytes) << k;
    }
    std::uint64_t two = 0;
    ASSERT_EQ(ClassifyWholeUnits(units.data(), count, two), whole) << "round " << round;
    if (whole) {
      ASSERT_EQ(two, expected) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace regex
