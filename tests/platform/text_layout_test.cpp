// Lines and font runs of label texts, and the faces fontconfig gives for the labels' fonts.
#include "platform/text_layout.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::FontFace;
using platform::LayOutText;
using platform::LOGFONTA;
using platform::TextLine;
using platform::TextRun;

// The coverage predicate given to LayOutText. The expected runs carry true exactly where it
// reports a code point as not covered, so runs split between ASCII and everything else.
bool Ascii(char32_t code_point) { return code_point < 0x80; }

TEST(LayOutTextTest, BreaksLinesAndCutsRunsByCoverage) {
  struct Case {
    const char* name;
    std::string_view text;  // code page 936
    bool single_line;
    std::vector<TextLine> lines;
  };
  // A TextLine is a list of runs, and an empty list is an empty line, so {{}} is one line with no
  // runs. Input bytes are code page 936, and the expected run text is UTF-8.
  const Case kCases[] = {
      {"empty text is one empty line", "", false, {{}}},
      {"CR LF breaks", "a\r\nb", false, {{{"a", false}}, {{"b", false}}}},
      {"lone LF breaks, leading one makes an empty first line",
       "\nF2",
       false,
       {{}, {{"F2", false}}}},
      {"break at the end leaves an empty last line", "a\r\n", false, {{{"a", false}}, {}}},
      {"empty lines between", "a\r\n\r\n\r\nb", false, {{{"a", false}}, {}, {}, {{"b", false}}}},
      {"lone CR is dropped", "a\rb", false, {{{"ab", false}}}},
      {"blanks are kept", "  \r\n x ", false, {{{"  ", false}}, {{" x ", false}}}},
      {"one line drops the breaks", "a\r\nb\nc", true, {{{"abc", false}}}},
      {"runs alternate between the faces",
       "HOME\xBC\xFC \xCF\xD4\xCA\xBE/\xD2\xFE\xB2\xD8",
       true,
       {{{"HOME", false},
         {"键", true},
         {" ", false},
         {"显示", true},
         {"/", false},
         {"隐藏", true}}}},
      {"text the face lacks entirely", "\xA1\xB6\xBC\xFC\xA1\xB7", true, {{{"《键》", true}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayOutText(c.text, c.single_line, Ascii), c.lines);
  }
}

// Builds the bold request that both face tests resolve, with the given charset and face name
// copied to at most LF_FACESIZE - 1 characters.
LOGFONTA BoldFont(const char* face, platform::BYTE charset) {
  LOGFONTA font;
  font.lfHeight = -12;
  font.lfWeight = platform::FW_BOLD;
  font.lfCharSet = charset;
  std::strncpy(font.lfFaceName, face, platform::LF_FACESIZE - 1);
  return font;
}

// The requested family resolves to the expected substitute. Bold is kept, and the face covers
// ASCII but not the CJK characters.
TEST(FontFaceTest, TimesNewRomanIsItsMetricTwinAndLacksChinese) {
  const std::optional<FontFace> face =
      FontFace::Resolve(BoldFont("Times New Roman", platform::ANSI_CHARSET));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->family(), "Liberation Serif");
  EXPECT_TRUE(face->bold());
  EXPECT_FALSE(face->italic());
  EXPECT_TRUE(face->Covers(U'H'));
  EXPECT_TRUE(face->Covers(U' '));
  EXPECT_TRUE(face->Covers(U'/'));
  EXPECT_FALSE(face->Covers(U'键'));
  EXPECT_FALSE(face->Covers(U'《'));
}

// ResolveChinese ignores the Latin face of the request and gives the same family as an empty face
// name with GB2312. It keeps bold and covers both the CJK characters and the ASCII ones in the
// list.
TEST(FontFaceTest, EmptyFaceWithGb2312IsTheDefaultChineseFace) {
  const std::optional<FontFace> chinese =
      FontFace::ResolveChinese(BoldFont("Times New Roman", platform::ANSI_CHARSET));
  const std::optional<FontFace> default_face =
      FontFace::Resolve(BoldFont("", platform::GB2312_CHARSET));
  ASSERT_TRUE(chinese);
  ASSERT_TRUE(default_face);
  EXPECT_EQ(chinese->family(), default_face->family());
  EXPECT_TRUE(chinese->bold());
  for (char32_t code_point : {U'键', U'《', U'》', U'F', U'8', U' '}) {
    EXPECT_TRUE(chinese->Covers(code_point)) << static_cast<unsigned>(code_point);
  }
}

}  // namespace
