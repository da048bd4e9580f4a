/*
 * Checks SplitHeaderLines, which splits a caller's block of header text at CRLF into line, name
 * and value parts, or refuses the whole block. The first test lists accepted blocks and the parts
 * each line yields. The second lists blocks that must yield nothing at all.
 */
#include "platform/header_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::string_literals;

// Empty and whitespace-only lines are dropped. The value is trimmed of spaces and tabs at both
// ends while line keeps the raw text. Non-ASCII bytes are allowed in values.
TEST(HeaderLinesTest, SplitsAtCrlfAndSkipsEmptyLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // "line|name|value"
  };
  const Case kCases[] = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"A: 1", {"A: 1|A|1"}},
      {"A: 1\r\n", {"A: 1|A|1"}},
      {"A: 1\r\n\r\nB:2", {"A: 1|A|1", "B:2|B|2"}},
      {"A:  spaced value \t", {"A:  spaced value \t|A|spaced value"}},
      {"X-Empty:", {"X-Empty:|X-Empty|"}},
      {"X-Blank:   ", {"X-Blank:   |X-Blank|"}},
      {"  \t\r\nA: 1", {"A: 1|A|1"}},
      {"A: x:y\tz", {"A: x:y\tz|A|x:y\tz"}},
      {"Cookie: a=1; b=\xB2\xE2", {"Cookie: a=1; b=\xB2\xE2|Cookie|a=1; b=\xB2\xE2"}},
      {"!#$%&'*+-.^_`|~09az: v", {"!#$%&'*+-.^_`|~09az: v|!#$%&'*+-.^_`|~09az|v"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto lines = SplitHeaderLines(c.text);
    ASSERT_TRUE(lines.has_value());
    std::vector<std::string> got;
    // Each line's three parts are joined with '|', so a case compares as one string.
    for (const HeaderLine& line : *lines) {
      got.push_back(std::string(line.line) + "|" + std::string(line.name) + "|" +
                    std::string(line.value));
    }
    EXPECT_EQ(got, c.lines);
  }
}

// A name may hold only token characters, so a space, tab or non-ASCII byte in it fails. So do
// control bytes and NUL, a missing colon or name, and a line starting with whitespace.
TEST(HeaderLinesTest, RefusesLinesThatCouldInjectOrBreakTheHead) {
  const std::string kCases[] = {
      "A: 1\nB: 2",  // a bare LF starts a line of its own
      "A: 1\rB: 2",  // so does a bare CR for some servers
      "A: 1\r\n\rB: 2", "A: 1\r\r\n",     "A: x\x01y",   "A: x\x7fy",
      "A: x\0y"s,       "NoColon",        "Bad Name: x", "Bad\tName: x",
      " Folded: x",  // obsolete line folding
      ": no name",      "N\xC3\xA4me: x", "A: 1\r\nB",
  };
  for (const std::string& text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(SplitHeaderLines(text).has_value());
  }
}

}  // namespace
}  // namespace platform
