#include "web/text.h"

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/web/text_reference.h"

namespace web {
namespace {

// Characters of code page 936 used below. 中 = D6 D0, 文 = CE C4. B0 61 and B0 41 are
// double-byte characters whose second byte has the value of 'a' and 'A'. A3 C1 / A3 E1 are the
// full-width letters Ａ and ａ. A1 A1 is the ideographic space.
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
const std::string kLeadA =
    "\xB0"
    "a";
const std::string kLeadUpperA =
    "\xB0"
    "A";
const std::string kFullWidthUpperA = "\xA3\xC1";
const std::string kFullWidthLowerA = "\xA3\xE1";
const std::string kIdeoSpace = "\xA1\xA1";
const std::string kQuote = "#\xD2\xFD\xBA\xC5";  // #引号

TEST(FindTextTest, Positions) {
  struct Case {
    std::string text;
    std::string what;
    int start;
    bool fold;
    int expected;
  };
  const Case kCases[] = {
      {"a=1; b=2", "=", 1, false, 2},
      {"a=1; b=2", "=", 3, false, 7},
      {"a=1; b=2", "=", 0, false, 2},
      {"a=1; b=2", "=", -4, false, 2},
      {"a=1; b=2", "=", 9, false, -1},
      {"a=1; b=2", "=", 2, false, 2},  // an occurrence at start itself counts
      {"abc", "c", 3, false, 3},
      {"abc", "c", 4, false, -1},
      {"abc", "abcd", 1, false, -1},
      {"SET-COOKIE: x", "Set-Cookie", 1, false, -1},
      {"SET-COOKIE: x", "Set-Cookie", 1, true, 1},
      {"x-[a]", "X-[A]", 1, true, 1},  // only letters fold; '[' and '{' differ by 0x20 too
      {"x-{a}", "X-[A]", 1, true, -1},
      {"", "a", 1, false, -1},
      {"abc", "", 1, false, 1},  // the empty text occurs where the search starts
      {"abc", "", 3, false, 3},
      {"abc", "", 4, false, 4},
      {"abc", "", 5, false, -1},
      {"abc", "", -2, false, 1},
      {"", "", 1, false, 1},
      {"aab", "ab", 1, false, 2},  // a partial match must not hide an overlapping occurrence
      {"abababc", "ababc", 1, false, 3},
      {"AbAbAbC", "ababc", 1, true, 3},
      // Occurrences begin only at character starts.
      {kZhong + kWen, "\xD0\xCE", 1, false, -1},
      {kZhong + kWen, kWen, 1, false, 3},
      {kLeadA + "xa", "a", 1, false, 4},
      {kLeadUpperA + "a", "a", 1, true, 3},
      {kLeadA + kLeadA, "a", 1, false, -1},
      {"\xB0\xA1\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, false, -1},
      {"x\xB0\xA1\xB0\xA1\xB0", "\xA1\xB0", 1, false, -1},
      {"\xA1\xB0\xA1\xB0", "\xA1\xB0", 1, false, 1},
      {"\xA1\xB0\xA1\xB0", "\xA1\xB0", 2, false, 3},
      // A lead byte without a valid second byte stands alone.
      {"\x81;", ";", 1, false, 2},
      {"\x81\x7F"
       "a",
       "\x7F", 1, false, 2},
      {"\xFF"
       "a",
       "a", 1, false, 2},
      {"x\xB0", "\xB0", 1, false, 2},
      {"\x81 \xA1\xB0", "\xA1\xB0", 1, false, 3},
      // 0x80 and 0xFF are characters of their own inside a long run of double-byte characters.
      {"\xB0\xA1\xB0\xA1\x80\xB0\xA1\xB0\xA1\xB0\xA1\xA1\xC0", "\xA1\xC0", 1, false, 12},
      {"\xB0\xA1\xB0\xA1\xFF\xB0\xA1\xB0\xA1\xB0\xA1\xA1\xC0", "\xA1\xC0", 1, false, 12},
      // A start inside a character still sees the text's own character starts.
      {kZhong + "a", "a", 2, false, 3},
      {kLeadA + "a", "a", 2, false, 3},
      // Folding never touches second bytes or full-width letters.
      {kLeadUpperA + kLeadA, kLeadA, 1, true, 3},
      {kLeadUpperA, kLeadA, 1, true, -1},
      {kFullWidthUpperA, kFullWidthLowerA, 1, true, -1},
      {"A" + kLeadUpperA, "a" + kLeadA, 1, true, -1},
      {"A" + kLeadA, "a" + kLeadA, 1, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" / \"" << c.what << "\" from " << c.start
                                    << (c.fold ? " ignoring case" : ""));
    EXPECT_EQ(FindText(c.text, c.what, c.start, c.fold), c.expected);
  }
}

TEST(FindTextFromEndTest, Positions) {
  struct Case {
    std::string text;
    std::string what;
    std::optional<int> start;
    bool fold;
    int expected;
  };
  const Case kCases[] = {
      {"a.b.com", ".", std::nullopt, false, 4},
      {"a.b.com", ".", 4, false, 2},
      {"a.b.com", ".", 2, false, -1},
      {"a.b.com", ".", 5, false, 4},
      {"a.b.com", ".", 1, false, -1},
      {"a.b.com", ".", 0, false, -1},
      {"a.b.com", ".", -3, false, -1},
      {"a.b.com", ".", 100, false, 4},
      {"a.", ".", std::nullopt, false, 2},
      {"aaa", "aa", std::nullopt, false, 2},  // overlapping occurrences count
      {"aaa", "aa", 2, false, 1},
      {"X-A x-a", "x-a", std::nullopt, false, 5},
      {"X-A x-a", "X-A", std::nullopt, false, 1},
      {"X-A x-a y", "x-a", 5, true, 1},
      {"", "a", std::nullopt, false, -1},
      {"abc", "", std::nullopt, false, -1},
      {"ab", "abc", std::nullopt, false, -1},
      {"\xB0\xA1\xB0\xA1", "\xA1\xB0", std::nullopt, false, -1},
      {"a" + kLeadA, "a", std::nullopt, false, 1},
      {"a" + kLeadUpperA, "a", std::nullopt, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.text << "\" / \"" << c.what << "\" before "
                 << (c.start ? std::to_string(*c.start) : "-") << (c.fold ? " ignoring case" : ""));
    EXPECT_EQ(FindTextFromEnd(c.text, c.what, c.start, c.fold), c.expected);
  }
}

TEST(BlanksTest, TrimBlanks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n a \n\r\t", "a"},
      {"a", "a"},
      {"", ""},
      {" \t\r\n", ""},
      {kIdeoSpace + "a" + kIdeoSpace, "a"},
      {kIdeoSpace + " " + kIdeoSpace, ""},
      {" " + kZhong + " ", kZhong},
      {"a \x81", "a \x81"},              // a lone lead byte is no blank
      {"\v\fa\f", "\v\fa\f"},            // only the four single-byte blanks count
      {kIdeoSpace + "\xA1", "\xA1"},     // the last A1 is a byte of its own
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},  // A1 A1 here straddles two characters
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},  // B0 A1, then a whole A1 A1
      {"\xB0\xA1\xA1\xA1\xA1", "\xB0\xA1\xA1\xA1\xA1"},
      {"x\xB0\xA1 ", "x\xB0\xA1"},
      {std::string("a\0b ", 4), std::string("a\0b", 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(TrimBlanks(c.text), c.expected);
  }
}

TEST(BlanksTest, RemoveAllBlanks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"a=1; b=2", "a=1;b=2"},
      {" a \t b\r\n", "ab"},
      {"", ""},
      {" \t", ""},
      {kIdeoSpace + "x" + kIdeoSpace + kZhong + kIdeoSpace, "x" + kZhong},
      {"\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},  // the A1 A1 bytes straddle two characters
      {"\xA1\xA1\xA1", "\xA1"},
      {"\x81 x", "\x81x"},  // a lone lead byte does not swallow the blank after it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(RemoveAllBlanks(c.text), c.expected);
  }
}

TEST(SplitTextTest, Pieces) {
  struct Case {
    std::string text;
    std::string separator;
    TextList expected;
  };
  const Case kCases[] = {
      {"a\r\nb", "\r\n", {"a", "b"}},
      {"abc", ";", {"abc"}},
      {"a;b;c", ";", {"a", "b", "c"}},
      // Empty pieces stay: between two separators and at either end.
      {"a;;b", ";", {"a", "", "b"}},
      {";a;", ";", {"", "a", ""}},
      {";", ";", {"", ""}},
      {"a; b; ", "; ", {"a", "b", ""}},
      // The empty text gives no piece; an empty separator gives the whole text.
      {"", ";", {}},
      {"", "", {}},
      {"abc", "", {"abc"}},
      {"aaa", "aa", {"", "a"}},  // left to right without overlap
      {"a;b", "a;b;", {"a;b"}},
      {"xAy", "a", {"xAy"}},  // byte for byte
      {kLeadA + "ab", "a", {kLeadA, "b"}},
      {kZhong + ";" + kWen, ";", {kZhong, kWen}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.separator << '"');
    EXPECT_EQ(SplitText(c.text, c.separator), c.expected);
  }
}

TEST(ReplaceTextTest, Replacements) {
  struct Case {
    std::string text;
    std::string what;
    std::string by;
    bool case_sensitive;
    std::string expected;
  };
  const Case kCases[] = {
      {"set-cookie: a\r\nSET-COOKIE: b", "Set-Cookie", "Set-Cookie", false,
       "Set-Cookie: a\r\nSet-Cookie: b"},
      {"set-cookie: a\r\nSET-COOKIE: b", "Set-Cookie", "Set-Cookie", true,
       "set-cookie: a\r\nSET-COOKIE: b"},
      {"aaa", "aa", "b", true, "ba"},
      {"aaaa", "aa", "b", true, "bb"},
      {"Set-Cookie: a=1", "Set-Cookie:", "", true, " a=1"},
      {".a.b.", ".", "::", true, "::a::b::"},
      {"ab", "a", "aa", true, "aab"},  // inserted text is not searched again
      {"abc", "", "x", true, "abc"},
      {"", "a", "x", true, ""},
      {"ab", "abc", "x", true, "ab"},
      {"abc", "abc", "", true, ""},
      {"xAx", "a", "b", true, "xAx"},
      {"xAxa", "a", "b", false, "xbxb"},
      {kLeadA + "a", "a", "x", true, kLeadA + "x"},
      {kLeadUpperA + "A", "a", "x", false, kLeadUpperA + "x"},
      {kZhong + kWen, "\xD0\xCE", "x", true, kZhong + kWen},
      {"k=" + kQuote + "v" + kQuote, kQuote, "\"", true, "k=\"v\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" \"" << c.what << "\" -> \"" << c.by
                                    << (c.case_sensitive ? "\"" : "\" ignoring case"));
    EXPECT_EQ(ReplaceText(c.text, c.what, c.by, c.case_sensitive), c.expected);
  }
}

TEST(ReplaceTextTest, DefaultsRemoveCaseSensitively) {
  EXPECT_EQ(ReplaceText("Set-Cookie: a=1", "Set-Cookie:"), " a=1");
  EXPECT_EQ(ReplaceText("set-cookie: a=1", "Set-Cookie:"), "set-cookie: a=1");
}

TEST(TextBetweenTest, Pieces) {
  struct Case {
    std::string text;
    std::string left;
    std::string right;
    int start;
    bool fold;
    std::string expected;
  };
  const Case kCases[] = {
      {"a=1; b=2", "b=", ";", 0, false, ""},  // the only ";" stands before 'b='
      {"a=1; b=2;", "b=", ";", 0, false, "2"},
      {"ab", "a", "b", 0, false, ""},
      {"xyz", "q", "z", 0, false, ""},
      {"xyz", "q", "", 0, false, ""},
      {"a=1", "a=", ";", 0, false, ""},
      {"a=1", "", "1", 0, false, ""},
      {"a=1", "a", "", 0, false, ""},
      {"abab", "ab", "ba", 0, false, ""},  // a right marker overlapping the left one is no match
      {"a;b;", "a;", ";", 0, false, "b"},
      {"k=\"v\" z", "=" + kQuote, kQuote, 0, false, "v"},
      {"k=\"\"", "=" + kQuote, kQuote, 0, false, ""},
      {"a" + kQuote + "b" + kQuote, kQuote, kQuote, 0, false, ""},  // the text is never rewritten
      {"User-Agent: x\r\n", "user-agent:", "\r\n", 0, false, ""},
      {"User-Agent: x\r\n", "user-agent:", "\r\n", 0, true, " x"},
      {"User-Agent: x\r\n", "User-Agent:", "\r\n", 0, false, " x"},
      {"a=1;a=2;", "a=", ";", 2, false, "2"},
      {"a=1;a=2;", "a=", ";", 1, false, "1"},
      {"a=1;a=2;", "a=", ";", -5, false, "1"},
      {"a=1;a=2;", "a=", ";", 9, false, ""},
      {"X=1;x=2;", "x=", ";", 0, true, "1"},
      {"", "a", "b", 0, false, ""},
      {kLeadA + "=1;a=2;", "a=", ";", 0, false, "2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" between \"" << c.left << "\" and \""
                                    << c.right << "\" from " << c.start);
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.fold), c.expected);
  }
}

TEST(TextBetweenTest, StartOmittedSearchesFromTheFirstByte) {
  EXPECT_EQ(TextBetween("a=1;b=2;", "a=", ";"), "1");
}

TEST(TextAfterColonTest, Pieces) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"Accept:  */* ", "*/*"},
      {"a:b:c", "b:c"},
      {"abc", ""},
      {"", ""},
      {":", ""},
      {"a: ", ""},
      {":x", "x"},
      {"ua:" + kIdeoSpace + "x y" + kIdeoSpace + "\r\n", "x y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(TextAfterColon(c.text), c.expected);
  }
}

TEST(TextBeforeTest, Pieces) {
  struct Case {
    std::string text;
    std::string marker;
    int start;
    bool fold;
    std::string expected;
  };
  const Case kCases[] = {
      {"a=b=c", "=", 1, false, "a"},
      {"a=b=c", "=", 3, false, "a=b"},  // the piece still begins at the first byte
      {"a=b=c", "=", 0, false, "a"},
      {"a=b=c", "=", -5, false, "a"},
      {"a=b=c", "=", 5, false, ""},
      {"=x", "=", 1, false, ""},
      {"abc", "=", 1, false, ""},
      {"abc", "", 1, false, ""},
      {"", "=", 1, false, ""},
      {"aXb", "x", 1, false, ""},
      {"aXb", "x", 1, true, "a"},
      {kLeadA + "a", "a", 1, false, kLeadA},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.text << "\" before \"" << c.marker << "\" from " << c.start);
    EXPECT_EQ(TextBefore(c.text, c.marker, c.start, c.fold), c.expected);
  }
}

TEST(TextAfterLastTest, Pieces) {
  struct Case {
    std::string text;
    std::string marker;
    std::optional<int> reverse_start;
    bool fold;
    std::string expected;
  };
  const Case kCases[] = {
      {"a=b=c", "=", std::nullopt, false, "c"},
      {"a=b=c", "=", 4, false, "b=c"},
      {"a=b=c", "=", 0, false, ""},  // a supplied 0 is not "omitted"
      {"a=b=c", "=", -2, false, ""},
      {"a=b=", "=", std::nullopt, false, "b="},  // a "=" in the last byte does not count
      {"k=", "=", std::nullopt, false, ""},
      {"a=b=", "=", 5, false, ""},  // supplied, the last byte counts
      {"a::b::c", "::", std::nullopt, false, "c"},
      {"a::b::", "::", std::nullopt, false, ""},  // a longer marker may end the text
      {"aXbxc", "x", std::nullopt, false, "c"},
      {"axbXc", "x", std::nullopt, true, "c"},
      {"abc", "=", std::nullopt, false, ""},
      {"abc", "", std::nullopt, false, ""},
      {"", "=", std::nullopt, false, ""},
      {"a" + kLeadA + "b", "a", std::nullopt, false, kLeadA + "b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" after \"" << c.marker << "\" before "
                                    << (c.reverse_start ? std::to_string(*c.reverse_start) : "-"));
    EXPECT_EQ(TextAfterLast(c.text, c.marker, c.reverse_start, c.fold), c.expected);
  }
}

// The searches against a naive model on random texts over a small alphabet that is rich in lead
// bytes, second bytes with letter values, letters of both cases and repeats.
TEST(TextSearchModelTest, AgreesWithNaiveSearchOnRandomTexts) {
  const std::string alphabet = "aAbB;\x81\xA1\xB0\xB0\xA1\x7F\xFE\xFF\x80";
  std::mt19937 random(20240611);
  auto random_text = [&](std::size_t max_length) {
    std::string s(random() % (max_length + 1), '\0');
    for (char& ch : s) ch = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(round % 4 == 0 ? 80 : 24);  // long runs of lead bytes too
    const std::string what = random_text(4);
    const bool fold = round % 2 == 1;
    const int start = static_cast<int>(random() % (text.size() + 3)) - 1;
    SCOPED_TRACE(testing::Message() << "round " << round);

    const auto all = reference::Occurrences(text, what, fold);
    int first = -1;
    int last = -1;
    int last_before = -1;
    for (std::size_t c : all) {
      const int p = static_cast<int>(c) + 1;
      if (first == -1 && p >= start) first = p;
      last = p;
      if (p < start) last_before = p;
    }
    if (what.empty()) first = std::max(start, 1);  // never beyond the text's end here
    ASSERT_EQ(FindText(text, what, start, fold), first);
    ASSERT_EQ(FindTextFromEnd(text, what, std::nullopt, fold), last);
    ASSERT_EQ(FindTextFromEnd(text, what, start, fold), last_before);

    const auto kept = reference::WithoutOverlap(all, what.size());
    std::string replaced;
    std::size_t copied = 0;
    for (std::size_t c : kept) {
      replaced += text.substr(copied, c - copied) + "<>";
      copied = c + what.size();
    }
    replaced += text.substr(copied);
    ASSERT_EQ(ReplaceText(text, what, "<>", !fold), replaced);

    if (!fold && !text.empty() && !what.empty()) {
      TextList pieces;
      std::size_t piece_begin = 0;
      for (std::size_t c : kept) {
        pieces.push_back(text.substr(piece_begin, c - piece_begin));
        piece_begin = c + what.size();
      }
      pieces.push_back(text.substr(piece_begin));
      ASSERT_EQ(SplitText(text, what), pieces);
    }
  }
}

// Inputs on which a search that re-reads text after a failed partial match, or re-derives
// character starts from the beginning for every candidate, takes quadratic time. Linear code
// finishes these in milliseconds.
TEST(TextScaleTest, AdversarialInputsStayLinear) {
  const std::size_t n = std::size_t{1} << 20;
  const std::string as(n, 'a');
  const std::string needle = std::string(n / 2, 'a') + "b";
  EXPECT_EQ(FindText(as, needle), -1);
  EXPECT_EQ(FindText(as, std::string(n / 2, 'A') + "B", 1, true), -1);
  EXPECT_EQ(FindTextFromEnd(as, needle), -1);
  EXPECT_EQ(FindTextFromEnd(as, std::string(n / 2, 'a')), static_cast<int>(n / 2 + 1));

  // Every candidate begins inside a character: B0 A1 pairs searched for A1 B0 ...
  std::string pairs;
  for (std::size_t i = 0; i < n / 2; ++i) pairs += "\xB0\xA1";
  std::string inner;
  for (std::size_t i = 0; i < n / 8; ++i) inner += "\xA1\xB0";
  EXPECT_EQ(FindText(pairs, inner), -1);
  EXPECT_EQ(FindText(pairs, "\xA1"), -1);
  EXPECT_EQ(FindTextFromEnd(pairs, "\xA1\xB0"), -1);
  EXPECT_EQ(ReplaceText(pairs, "\xA1\xB0", "x"), pairs);
  EXPECT_EQ(SplitText(pairs, "\xA1").size(), 1u);

  // ... and the same with letters as second bytes, ignoring case.
  std::string lead_a;
  for (std::size_t i = 0; i < n / 2; ++i)
    lead_a +=
        "\xB0"
        "A";
  EXPECT_EQ(FindText(lead_a, "a", 1, true), -1);
  EXPECT_EQ(FindText(lead_a,
                     "a\xB0"
                     "A\xB0",
                     1, true),
            -1);
  EXPECT_EQ(ReplaceText(lead_a, "A", "x", false), lead_a);
}

TEST(TextScaleTest, LargeTextsAreHandledWhole) {
  const std::size_t n = std::size_t{1} << 20;
  const std::string as(n, 'a');
  EXPECT_EQ(ReplaceText(as, "a", "bb"), std::string(2 * n, 'b'));
  EXPECT_EQ(ReplaceText(as, "A", "", false), "");
  EXPECT_EQ(SplitText(std::string(n, ';'), ";").size(), n + 1);
  EXPECT_EQ(TrimBlanks(std::string("x") + std::string(n, ' ')), "x");
  EXPECT_EQ(TrimBlanks(std::string(n, ' ') + "x"), "x");
  std::string ideo;
  for (std::size_t i = 0; i < n / 2; ++i) ideo += "\xA1\xA1";
  EXPECT_EQ(TrimBlanks("\xB0" + ideo + "\xA1"), "\xB0\xA1");  // B0 takes the first A1
  EXPECT_EQ(TrimBlanks("\xB0" + ideo), "\xB0" + ideo);        // ... and the last A1 is alone
  EXPECT_EQ(RemoveAllBlanks(ideo + "x" + std::string(n, '\t')), "x");
  EXPECT_EQ(TextAfterLast(as + "=" + as, "="), as);
  EXPECT_EQ(TextBetween(as + "<" + as + ">", "<", ">"), as);
}

}  // namespace
}  // namespace web
