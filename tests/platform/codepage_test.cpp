#include "platform/codepage.h"

#include <algorithm>
#include <cstddef>
#include <iconv.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Converts with the size query first, then the conversion, as callers do; "<error N>" on failure.
std::u16string ToWide(UINT code_page, const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (n == 0) return u"<error>";
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, 0, bytes.data(), length, out.data(), n), n);
  return out;
}

std::string FromWide(UINT code_page, const std::u16string& units, BOOL* used_default = nullptr,
                     LPCSTR default_char = nullptr) {
  const int length = static_cast<int>(units.size());
  const int m = WideCharToMultiByte(code_page, 0, units.data(), length, nullptr, 0, default_char,
                                    used_default);
  if (m == 0) return "<error>";
  std::string out(static_cast<std::size_t>(m), '\0');
  EXPECT_EQ(WideCharToMultiByte(code_page, 0, units.data(), length, out.data(), m, default_char,
                                used_default),
            m);
  return out;
}

std::string Hex(const std::u16string& units) {
  std::string s;
  char buffer[8];
  for (char16_t u : units) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
    s += buffer;
  }
  return s;
}

TEST(MultiByteToWideCharTest, Conversions) {
  struct Case {
    UINT code_page;
    std::string bytes;
    std::u16string expected;
  };
  const Case kCases[] = {
      {936, "abc", u"abc"},
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {CP_ACP, "\xD6\xD0", u"\u4E2D"},
      {936, "\x80", u"\u20AC"},  // code page 936's own single-byte euro sign
      {936, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // Bytes that are no character of code page 936.
      {936, "\xFF", u"\uFFFD"},
      {936, "a\x81", u"a\uFFFD"},  // a lead byte at the end
      {936, "\x81;", u"\uFFFD;"},  // a lead byte before a byte that cannot trail
      {936, "\x81\x7F", u"\uFFFD\x7F"},
      {936, "\xAA\xA1x", u"\uFFFDx"},  // lead and trail byte that map to nothing: one
      {936, "\xD6\xD0\xD6", u"\u4E2D\uFFFD"},
      {CP_UTF8, "abc", u"abc"},
      {CP_UTF8, "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {CP_UTF8, "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", u"\u0080\u07FF\u0800\uFFFF"},
      {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {CP_UTF8, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Invalid UTF-8: each maximal invalid subsequence becomes one U+FFFD.
      {CP_UTF8, "\xD6\xD0", u"\uFFFD\uFFFD"},
      {CP_UTF8, "\xC0\x80", u"\uFFFD\uFFFD"},  // overlong
      {CP_UTF8, "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {CP_UTF8, "\xE4\xB8", u"\uFFFD"},                            // cut short at the end
      {CP_UTF8,
       "\xE4\xB8"
       "a",
       u"\uFFFDa"},
      {CP_UTF8,
       "\xF0\x9F\x98"
       "\xE4\xB8\xAD",
       u"\uFFFD\u4E2D"},
      {CP_UTF8, "\x80\xBF\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8,
       "abcdefgh\xE4\xB8\xAD"
       "abcdefgh",
       u"abcdefgh\u4E2Dabcdefgh"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << c.code_page << " bytes \"" << c.bytes << '"');
    EXPECT_EQ(Hex(ToWide(c.code_page, c.bytes)), Hex(c.expected));
  }
}

TEST(WideCharToMultiByteTest, Conversions) {
  struct Case {
    UINT code_page;
    std::u16string units;
    std::string expected;
    bool used_default;
  };
  const Case kCases[] = {
      {936, u"abc", "abc", false},
      {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", false},
      {CP_ACP, u"\u4E2D", "\xD6\xD0", false},
      {936, u"\u20AC", "\x80", false},
      {936, std::u16string(u"a\0b", 3), std::string("a\0b", 3), false},
      {936, u"\u4E2D\uAC00", "\xD6\xD0?", true},  // a Hangul syllable the page lacks
      {936, u"\U0001F600x", "?x", true},          // one character beyond U+FFFF: one "?"
      {936, u"a\xD800", "a?", true},              // lone surrogates
      {936,
       u"\xDC00\xD800"
       "a",
       "??a", true},
      {CP_UTF8, u"abc", "abc", false},
      {CP_UTF8, u"\u4E2D", "\xE4\xB8\xAD", false},
      {CP_UTF8, u"\u0080\u07FF\u0800\uFFFF", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", false},
      {CP_UTF8, u"\U0001F600", "\xF0\x9F\x98\x80", false},
      {CP_UTF8, u"\xD800", "\xEF\xBF\xBD", false},
      {CP_UTF8,
       u"\xDC00\xD800"
       "a",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a",
       false},
      {CP_UTF8,
       u"\xD83D"
       "a",
       "\xEF\xBF\xBD"
       "a",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << c.code_page << " units " << Hex(c.units));
    BOOL used_default = -1;
    EXPECT_EQ(FromWide(c.code_page, c.units, c.code_page == CP_UTF8 ? nullptr : &used_default),
              c.expected);
    if (c.code_page != CP_UTF8) {
      EXPECT_EQ(used_default, c.used_default ? kTrue : kFalse);
    }
  }
}

TEST(WideCharToMultiByteTest, DefaultCharacterIsTheCallersFirstCharacter) {
  BOOL used = kFalse;
  EXPECT_EQ(FromWide(936, u"a\uAC00", &used, "*"), "a*");
  EXPECT_EQ(used, kTrue);
  EXPECT_EQ(FromWide(936, u"\uAC00", nullptr, "\xA1\xA1;"), "\xA1\xA1");
  EXPECT_EQ(FromWide(936, u"\uAC00", nullptr, "\xA1;"), "\xA1");  // A1 cannot take ";"
}

// The contract that AnsiToWide936 and the web conversions rely on: -1 counts the zero, a size
// query answers what the conversion then writes, and a short buffer fails cleanly.
TEST(ConversionContractTest, SizeQueryThenConversion) {
  EXPECT_EQ(MultiByteToWideChar(936, 0, "", -1, nullptr, 0), 1);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "ab\xD6\xD0", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "ab\xD6\xD0", 4, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "ab\0cd", -1, nullptr, 0), 3);  // stops at the zero

  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  ASSERT_EQ(MultiByteToWideChar(936, 0, "ab\xD6\xD0", -1, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide, 5), std::u16string(u"ab\u4E2D\0#", 5));

  EXPECT_EQ(WideCharToMultiByte(936, 0, u"a\u4E2D", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u4E2D", -1, nullptr, 0, nullptr, nullptr), 5);
  char narrow[8];
  std::fill(std::begin(narrow), std::end(narrow), '#');
  ASSERT_EQ(WideCharToMultiByte(936, 0, u"a\u4E2D", -1, narrow, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(narrow, 5), std::string("a\xD6\xD0\0#", 5));
}

// Room beyond the result stays untouched: a caller may have put a terminating zero there.
TEST(ConversionContractTest, RoomBeyondTheResultIsLeftAlone) {
  char narrow[40];
  // Short texts, and runs of ASCII that are converted eight units at a time up to the room left.
  for (const std::u16string& units :
       {std::u16string(u"ab\u4E2D"), std::u16string(u"\u4E2Dab"), std::u16string(u"a\uAC00b"),
        std::u16string(u"abcdefghijk\u4E2D\u6587\u4E2D\u6587\u4E2Dlmnopqrstuv"),
        std::u16string(u"abc\U0001F600\U0001F600defghijklmnop")}) {
    SCOPED_TRACE(testing::Message() << Hex(units));
    const int length = static_cast<int>(units.size());
    const int needed =
        WideCharToMultiByte(936, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
    for (int room : {needed, needed + 1, 40}) {
      std::fill(std::begin(narrow), std::end(narrow), '#');
      const int m =
          WideCharToMultiByte(936, 0, units.data(), length, narrow, room, nullptr, nullptr);
      ASSERT_EQ(m, needed);
      EXPECT_EQ(std::string(narrow + m, 40 - m),
                std::string(40 - static_cast<std::size_t>(m), '#'));
    }
  }
  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  ASSERT_EQ(MultiByteToWideChar(936, 0, "ab\xD6\xD0", 4, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 8), u"ab\u4E2D#####");
}

TEST(ConversionContractTest, ShortBufferFails) {
  char16_t wide[4];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, wide, 2), 0);  // no half pair
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, wide, 3), 3);

  char narrow[4] = {'#', '#', '#', '#'};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"a\u4E2D", 2, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D", 1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(ConversionContractTest, RefusedArguments) {
  char16_t wide[4];
  char narrow[4];
  struct Case {
    const char* what;
    int (*call)(char16_t*, char*);
  };
  const Case kCases[] = {
      {"unknown page 437",
       [](char16_t*, char*) { return MultiByteToWideChar(437, 0, "a", 1, nullptr, 0); }},
      {"unknown page 1",
       [](char16_t*, char*) { return MultiByteToWideChar(1, 0, "a", 1, nullptr, 0); }},
      {"unknown page -1",
       [](char16_t*, char*) { return MultiByteToWideChar(0xFFFFFFFFu, 0, "a", 1, nullptr, 0); }},
      {"flags", [](char16_t*, char*) { return MultiByteToWideChar(936, 8, "a", 1, nullptr, 0); }},
      {"null source",
       [](char16_t*, char*) { return MultiByteToWideChar(936, 0, nullptr, 1, nullptr, 0); }},
      {"length 0",
       [](char16_t*, char*) { return MultiByteToWideChar(936, 0, "a", 0, nullptr, 0); }},
      {"length -2",
       [](char16_t*, char*) { return MultiByteToWideChar(936, 0, "a", -2, nullptr, 0); }},
      {"negative room",
       [](char16_t* w, char*) { return MultiByteToWideChar(936, 0, "a", 1, w, -1); }},
      {"null room",
       [](char16_t*, char*) { return MultiByteToWideChar(936, 0, "a", 1, nullptr, 4); }},
      {"wide unknown page",
       [](char16_t*, char*) {
         return WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 0, nullptr, nullptr);
       }},
      {"wide flags",
       [](char16_t*, char*) {
         return WideCharToMultiByte(936, 0x80, u"a", 1, nullptr, 0, nullptr, nullptr);
       }},
      {"wide null source",
       [](char16_t*, char*) {
         return WideCharToMultiByte(936, 0, nullptr, 1, nullptr, 0, nullptr, nullptr);
       }},
      {"wide length 0",
       [](char16_t*, char*) {
         return WideCharToMultiByte(936, 0, u"a", 0, nullptr, 0, nullptr, nullptr);
       }},
      {"wide negative room",
       [](char16_t*, char* n) {
         return WideCharToMultiByte(936, 0, u"a", 1, n, -3, nullptr, nullptr);
       }},
      {"UTF-8 with default char",
       [](char16_t*, char*) {
         return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", nullptr);
       }},
      {"UTF-8 with used flag",
       [](char16_t*, char*) {
         BOOL used;
         return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used);
       }},
      {"empty default char",
       [](char16_t*, char*) {
         return WideCharToMultiByte(936, 0, u"a", 1, nullptr, 0, "", nullptr);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.call(wide, narrow), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Every character of code page 936, both ways, against iconv itself: the tables must say what
// iconv says (or U+FFFD and "?" where iconv refuses).
TEST(Cp936TablesTest, AgreeWithIconvEverywhere) {
  iconv_t decoder = iconv_open("UTF-16LE", "CP936");
  iconv_t encoder = iconv_open("CP936", "UTF-16LE");
  ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(encoder, reinterpret_cast<iconv_t>(-1));
  auto run = [](iconv_t cd, std::string in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in_ptr = in.data();
    std::size_t in_left = in.size();
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
    out.assign(buffer, out_ptr);
    return ok && in_left == 0;
  };

  std::string out;
  int mismatches = 0;
  for (unsigned lead = 0x81; lead <= 0xFE && mismatches < 10; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE && mismatches < 10; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string expected = u"\uFFFD";
      if (run(decoder, bytes, out) && out.size() == 2) {
        expected =
            std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                    static_cast<unsigned char>(out[1]) << 8));
      }
      const std::u16string got = ToWide(936, bytes);
      if (got != expected) {
        ++mismatches;
        ADD_FAILURE() << std::hex << lead << ' ' << trail << " gives " << Hex(got);
      }
    }
  }
  for (unsigned u = 0x80; u < 0x10000 && mismatches < 10; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::string in = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    const std::string expected = run(encoder, in, out) ? out : "?";
    const std::string got = FromWide(936, std::u16string(1, static_cast<char16_t>(u)));
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << u << " gives \"" << got << '"';
    }
  }
  iconv_close(decoder);
  iconv_close(encoder);
}

// Valid text survives the trip to UTF-16 and back, in both pages.
TEST(RoundTripTest, ValidTextComesBackUnchanged) {
  std::mt19937 random(936);
  // Code page 936: random characters that the page maps.
  std::string gbk;
  while (gbk.size() < 200000) {
    if (random() % 3 == 0) {
      gbk += static_cast<char>(random() % 0x80);
      continue;
    }
    const std::string pair = {static_cast<char>(0x81 + random() % 0x7E),
                              static_cast<char>(0x40 + random() % 0xBF)};
    if (ToWide(936, pair) != u"\uFFFD" && pair[1] != '\x7F') gbk += pair;
  }
  EXPECT_EQ(FromWide(936, ToWide(936, gbk)), gbk);

  // UTF-8: random code points of every length, surrogates left out.
  std::u16string units;
  while (units.size() < 200000) {
    const std::uint32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
    std::uint32_t cp = random() % limits[random() % 4];
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  const std::string utf8 = FromWide(CP_UTF8, units);
  EXPECT_EQ(ToWide(CP_UTF8, utf8), units);
}

// The size query counts long inputs in 64-byte blocks, the conversion walks them: the two must
// agree wherever characters, broken sequences and block edges fall.
TEST(ConversionContractTest, SizeQueryAgreesWithConversionOnMixedInput) {
  // Well-formed characters of each length, then every kind of fault: sequences cut short,
  // overlong forms, encoded surrogates, code points beyond U+10FFFF, bytes that never occur.
  const std::vector<std::string> utf8_tokens = {"a",
                                                "\xC3\xA9",
                                                "\xE4\xB8\xAD",
                                                "\xF0\x9F\x98\x80",
                                                "\xE0\xA0\x80",
                                                "\xED\x9F\xBF",
                                                "\xF4\x8F\xBF\xBF",
                                                "\xE0\x80",
                                                "\xE0\x80\x80",
                                                "\xED\xA0\x80",
                                                "\xF0\x80",
                                                "\xF0\x80\x80\x80",
                                                "\xF4\x90",
                                                "\xF4\x90\x80\x80",
                                                "\xC0",
                                                "\xC1\xBF",
                                                "\xFF",
                                                "\x80",
                                                "\xE4\xB8",
                                                "\xC3"};
  const std::vector<std::string> gbk_tokens = {"a",
                                               "\xD6\xD0",
                                               "\xB0"
                                               "a",
                                               "\x81",
                                               "\x80",
                                               "\xFF",
                                               "\xAA\xA1",
                                               "\xFE\xFE",
                                               ";"};
  auto check = [](UINT page, const std::string& text) {
    const int n =
        MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n) + 8, u'#');
    ASSERT_EQ(MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                  static_cast<int>(out.size())),
              n);
    ASSERT_EQ(out.substr(static_cast<std::size_t>(n)), std::u16string(8, u'#'));
    const int m = WideCharToMultiByte(936, 0, out.data(), n, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(m) + 8, '#');
    ASSERT_EQ(WideCharToMultiByte(936, 0, out.data(), n, back.data(), static_cast<int>(back.size()),
                                  nullptr, nullptr),
              m);
    ASSERT_EQ(back.substr(static_cast<std::size_t>(m)), std::string(8, '#'));
  };
  // Every token at every offset around the first two block edges.
  for (UINT page : {CP_UTF8, UINT{936}}) {
    for (const std::string& token : page == CP_UTF8 ? utf8_tokens : gbk_tokens) {
      for (std::size_t offset : {56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 124, 125, 126, 127}) {
        SCOPED_TRACE(testing::Message() << "page " << page << " offset " << offset);
        check(page, std::string(offset, 'a') + token + std::string(80, 'a'));
        check(page, std::string(offset, 'a') + token);
      }
    }
  }
  // Mostly well-formed text, so that whole blocks take the fast count, with a rare fault.
  std::mt19937 random(64);
  for (int round = 0; round < 3000; ++round) {
    const bool utf8 = round % 2 == 0;
    const auto& tokens = utf8 ? utf8_tokens : gbk_tokens;
    std::string text;
    const std::size_t target = 40 + random() % 200;
    while (text.size() < target) {
      text += tokens[random() % 50 == 0 ? random() % tokens.size() : random() % 4];
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    check(utf8 ? CP_UTF8 : 936, text);
  }
}

// Long code page 936 text is converted many characters at a time, a long result that surely
// fits in two halves at once: the whole text must still read exactly as its characters do one by
// one, wherever runs of double-byte characters start, end or break, and a buffer one unit short
// must fail without a write past its end.
TEST(MultiByteToWideCharTest, LongTextReadsAsItsCharactersOneByOne) {
  auto one_by_one = [](const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      const bool pair = b >= 0x81 && b <= 0xFE && next >= 0x40 && next != 0x7F && next != 0xFF;
      const int length = pair ? 2 : 1;
      char16_t unit = 0;
      EXPECT_EQ(MultiByteToWideChar(936, 0, text.data() + i, length, &unit, 1), 1);
      out += unit;
      i += static_cast<std::size_t>(length);
    }
    return out;
  };
  // Runs of characters (an odd run of lead bytes among them), and what may break or end a run:
  // a lead byte before ASCII that can trail ("\xB0a") or cannot ("\xB0;"), 80, FF, a lone lead
  // byte at a run's end, a pair that maps to nothing, a zero.
  const std::vector<std::string> tokens = {
      "<td class=\"c1\">",
      "ab",
      "\xD6\xD0\xCE\xC4\xB0\xA1\xC4\xE3\xBA\xC3",
      "\xD6\xD0\xCE\xC4\xB0\xA1\xC4\xE3\xBA\xC3\xD6\xD0\xCE\xC4\xB0\xA1\xC4\xE3",
      "\xD6\xD0",
      "\xB0"
      "a",
      "\xB0;",
      "\x80",
      "\xFF",
      "\xD6\xD0\xD6",
      "\xAA\xA1",
      "\x81\x40",
      "\xFE\xFE",
      std::string(1, '\0'),
      std::string(37, 'x'),
  };
  std::mt19937 random(936);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t target = round % 4 == 0 ? 2000 + random() % 3000 : 150 + random() % 400;
    while (text.size() < target) {
      // Mostly markup and whole characters, now and then a break.
      text += tokens[random() % 8 == 0 ? random() % tokens.size() : random() % 4];
    }
    if (round % 2 == 1) text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    const bool whole = round % 2 == 1;  // -1: up to and including the zero
    const std::u16string expected = one_by_one(whole ? text + '\0' : text);
    const int length = whole ? -1 : static_cast<int>(text.size());
    const int n = static_cast<int>(expected.size());
    SCOPED_TRACE(testing::Message() << "round " << round << " bytes " << text.size());
    ASSERT_EQ(MultiByteToWideChar(936, 0, text.c_str(), length, nullptr, 0), n);
    // Room for one unit per byte, as much as the result, and one unit short.
    for (const int room : {static_cast<int>(text.size()) + 1, n, n - 1}) {
      std::u16string out(static_cast<std::size_t>(room) + 8, u'#');
      const int written = MultiByteToWideChar(936, 0, text.c_str(), length, out.data(), room);
      if (room < n) {
        if (room == 0) continue;  // that would be a size query
        EXPECT_EQ(written, 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        ASSERT_EQ(out.substr(static_cast<std::size_t>(room)), std::u16string(8, u'#'));
        continue;
      }
      ASSERT_EQ(written, n);
      ASSERT_EQ(out.substr(0, static_cast<std::size_t>(n)), expected) << "room " << room;
      ASSERT_EQ(out.substr(static_cast<std::size_t>(n)),
                std::u16string(static_cast<std::size_t>(room - n) + 8, u'#'));
    }
  }
}

// The tables are built on first use; threads racing to that first use all get the same answers.
TEST(Cp936TablesTest, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::u16string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t] { results[t] = ToWide(936, "\xD6\xD0\xCE\xC4"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::u16string& result : results) EXPECT_EQ(result, u"\u4E2D\u6587");
}

}  // namespace
}  // namespace platform
