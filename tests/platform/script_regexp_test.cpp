// The scripting regular-expression engine, driven by name through the automation layer as the
// regular-expression object drives it.
#include "platform/script_regexp.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/es_regexp.h"

namespace platform {
namespace {

// UTF-8 to UTF-16; with `escapes`, \uXXXX \n \r \t \v \f \\ stand for single code units (so a
// subject can hold unpaired surrogates and control characters).
std::u16string Units(std::string_view text, bool escapes = false) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // Only a backslash followed by another character starts an escape. A trailing backslash is
    // copied as an ordinary byte.
    if (escapes && byte == '\\' && i + 1 < text.size()) {
      char letter = text[i + 1];
      if (letter == 'u') {
        out += static_cast<char16_t>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
        i += 6;
        continue;
      }
      // A letter's position in kLetters picks the unit at the same index in kUnits. Any other
      // letter, such as the c in case T26, is no escape: the backslash falls through and is copied
      // as a plain byte.
      const std::string_view kLetters = "nrtvf\\";
      const char16_t kUnits[] = {u'\n', u'\r', u'\t', u'\v', u'\f', u'\\'};
      std::size_t which = kLetters.find(letter);
      if (which != std::string_view::npos) {
        out += kUnits[which];
        i += 2;
        continue;
      }
    }
    char32_t code = byte;
    // The lead byte's range gives the number of continuation bytes, and 0x3F >> extra keeps its
    // payload bits (0x1F, 0x0F or 0x07). For é (C3 A9): 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
    // 0xE9.
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (extra > 0) code = byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    i += 1 + extra;
    // Code points above the BMP become a surrogate pair. For U+1F600: 0xF600 >> 10 = 0x3D gives
    // D83D, and 0xF600 & 0x3FF = 0x200 gives DE00. These are the halves that case T32 expects.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// Printable ASCII as it is, every other code unit as \uXXXX.
std::string Render(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
      out += buffer;
    }
  }
  return out;
}

std::string Quote(std::u16string_view text) { return '"' + Render(text) + '"'; }

// Converts through VariantToNumber and truncates to int.
int Number(const Variant& value) { return static_cast<int>(VariantToNumber(value)); }

// Creates the engine by name through automation, then sets Pattern and turns each option on when
// its letter appears in flags. EXPECT is used instead of ASSERT because ASSERT only works in
// functions returning void. After a failure the test goes on with whatever engine came back.
ObjectRef MakeEngine(std::u16string_view pattern, std::string_view flags) {
  ObjectRef engine;
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  EXPECT_TRUE(PutProperty(engine, "Pattern", Variant::String(pattern)));
  EXPECT_TRUE(PutProperty(engine, "IgnoreCase",
                          Variant::Logical(flags.find('i') != std::string_view::npos)));
  EXPECT_TRUE(
      PutProperty(engine, "Global", Variant::Logical(flags.find('g') != std::string_view::npos)));
  EXPECT_TRUE(PutProperty(engine, "Multiline",
                          Variant::Logical(flags.find('m') != std::string_view::npos)));
  return engine;
}

// Execute's result, read back as the regular-expression object reads it: per match
// `FirstIndex:"Value"` and, when the pattern has groups, `{sub-match,...}` with E for the empty
// value; "refused" when Execute fails. Checks on the way that every read agrees with the others.
std::string RenderExecute(const ObjectRef& engine, const Variant& subject) {
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {subject}));
  // An empty object from Execute is a failed call. This is distinct from a collection whose Count
  // is 0.
  if (matches.IsEmpty()) return "refused";
  const int count = Number(GetProperty(matches, "Count"));
  std::string out;
  for (int i = 0; i < count; ++i) {
    ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(i)}));
    Variant value = GetProperty(match, "Value");
    const int first = Number(GetProperty(match, "FirstIndex"));
    const int length = Number(GetProperty(match, "Length"));
    EXPECT_EQ(value.type(), Variant::Type::kString);
    // Value must be the subject slice that FirstIndex and Length describe.
    EXPECT_EQ(value.string(), subject.string().substr(first, length));
    out += (i > 0 ? " " : "") + std::to_string(first) + ":" + Quote(value.string());
    ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
    const int sub_count = Number(GetProperty(subs, "Count"));
    for (int j = 0; j < sub_count; ++j) {
      Variant sub = GetProperty(subs, "Item", {Variant::Number(j)});
      // A sub-match that took no part in the match reads as an empty variant and renders as E. For
      // example, T38 global gives 0:"a"{"a"} 1:"b"{E}.
      out += (j == 0 ? "{" : ",") + (sub.IsEmpty() ? std::string("E") : Quote(sub.string()));
    }
    if (sub_count > 0) out += "}";
    EXPECT_TRUE(GetProperty(subs, "Item", {Variant::Number(sub_count)}).IsEmpty());
  }
  EXPECT_TRUE(GetProperty(matches, "Item", {Variant::Number(count)}).IsEmpty());
  return out;
}

class ScriptRegExpTest : public ::testing::Test {
 protected:
  // S_FALSE, meaning already initialized, is 1 and also passes the S_OK check. Each successful
  // CoInitialize is balanced by TearDown.
  void SetUp() override { ASSERT_GE(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

// Each field has a default, so a row may stop after `matches`. An empty `matches` means no match,
// and an empty `replaced` means Replace is not checked.
struct Case {
  std::string id = {};
  std::string pattern = {};  // UTF-8, handed to the engine as it is
  std::string flags = {};    // g, i, m
  std::string subject = {};  // UTF-8 with the escapes of Units()
  std::string matches = {};  // RenderExecute's answer
  std::string replacement = {};
  std::string replaced = {};  // Replace's answer, rendered; checked when not empty
};

// The subject for T25 x. Its expected answer treats \x{41} as the letter x repeated 41 times, not
// as a braced code point.
const std::string kFortyOneX(41, 'x');

const Case kCases[] = {
    {"T1", "$", "g", R"(a\n)", R"(2:"")"},
    {"T2", "a$", "", R"(a\n)", ""},
    {"T2 CR", "a$", "", R"(a\r)", ""},
    {"T3 CR", "^b", "m", R"(a\rb)", R"(2:"b")"},
    {"T3 LS", "^b", "m", R"(a\u2028b)", R"(2:"b")"},
    {"T3 off", "^b", "", R"(a\nb)", ""},
    {"T4", "^", "gm", R"(a\r\nb)", R"(0:"" 2:"" 3:"")"},
    {"T5", "$", "gm", R"(a\r\nb)", R"(1:"" 2:"" 4:"")", "#", R"(a#\u000d#\u000ab#)"},
    {"T6", ".", "g", R"(\r\n\u2028\u2029\u0085\v)", R"(4:"\u0085" 5:"\u000b")"},
    {"T7", R"(\s)", "g", R"(\u00a0\u2028\ufeff\u3000\u0085\v)",
     R"(0:"\u00a0" 1:"\u2028" 2:"\ufeff" 3:"\u3000" 5:"\u000b")"},
    {"T8 w", R"(\w+)", "g", "naïve_1", R"(0:"na" 3:"ve_1")"},
    {"T8 b", R"(a\b)", "g", "naïve a", R"(1:"a" 6:"a")"},
    {"T8 B", R"(\B.)", "g", "ab  c", R"(1:"b" 3:" ")"},
    {"T9 d", R"(\d+)", "g", R"(12\u0663\uff14)", R"(0:"12")"},
    {"T9 v", R"(\v)", "g", R"(\n\v\f)", R"(1:"\u000b")"},
    {"T10 e", "é", "gi", "Éé", R"(0:"\u00c9" 1:"\u00e9")"},
    {"T10 sigma", "σ", "gi", "Σσς", R"(0:"\u03a3" 1:"\u03c3" 2:"\u03c2")"},
    {"T11 k", "k", "gi", R"(kK\u212a)", R"(0:"k" 1:"K")"},
    {"T11 s", "s", "gi", "sSſ", R"(0:"s" 1:"S")"},
    {"T11 sharp s", "ß", "gi", "ßẞSS", R"(0:"\u00df")"},
    {"T11 kelvin", R"(\u212a)", "gi", R"(kK\u212a)", R"(2:"\u212a")"},
    {"T12 range", "[a-z]+", "gi", R"(ABC\u212aſ)", R"(0:"ABC")"},
    {"T12 negated", "[^k]", "gi", R"(k\u212aſ)", R"(1:"\u212a" 2:"\u017f")"},
    {"word under i", R"(\w)", "gi", R"(\u212aſk)", R"(2:"k")"},
    {"non-word under i", R"(\W)", "gi", R"(k\u212a)", R"(1:"\u212a")"},
    {"T13", R"((a)\1)", "gi", "aA", R"(0:"aA"{"a"})"},
    {"T13 case", R"((a)\1)", "", "aA", ""},
    {"backreference folds beyond ASCII", R"((\u00e9)\1|(\u03c3)\2)", "gi",
     R"(\u00e9\u00c9\u03c3\u03c2)", R"(0:"\u00e9\u00c9"{"\u00e9",E} 2:"\u03c3\u03c2"{E,"\u03c3"})"},
    {"backreference folds as PCRE2 does", R"((k)\1)", "gi", R"(k\u212a)", R"(0:"k\u212a"{"k"})"},
    {"T14", R"((a)|\1b)", "g", "b", R"(0:"b"{E})"},
    {"repeated unset backreference", R"((a)|\1+b)", "g", "b", R"(0:"b"{E})"},
    {"T15 forward", R"(\1(a))", "", "a", R"(0:"a"{"a"})"},
    {"T15 enclosing", R"((a\1))", "", "a", R"(0:"a"{"a"})"},
    {"T16 octal", R"((a)\2)", "", R"(a\u0002)", R"(0:"a\u0002"{"a"})"},
    {"T16 two digits", R"((a)\12)", "", R"(a\n)", R"(0:"a\u000a"{"a"})"},
    {"T16 eight", R"(\8)", "", "8", R"(0:"8")"},
    {"octal", R"(\101\0[\b]\08)", "", R"(A\u0000\u0008\u00008)", R"(0:"A\u0000\u0008\u00008")"},
    {"T17", "(?:(a)|b)+", "", "ab", R"(0:"ab"{"a"})"},
    {"T19", "^(a(b)?)+$", "", "aba", R"(0:"aba"{"a","b"})"},
    {"T21 empty iteration", "(a*)*", "", "b", R"(0:""{""})"},
    {"T22", R"((?=(a+))a*b\1)", "", "baaabac", R"(3:"aba"{"a"})"},
    {"T23", R"((.*?)a(?!(a+)b\2c)\2(.*))", "", "baaabaac", R"(0:"baaabaac"{"ba",E,"abaac"})"},
    {"optional lookahead", "(?=(a))?a", "", "a", R"(0:"a"{E})"},
    {"required lookahead", "(?=(a)){2}a", "", "a", R"(0:"a"{"a"})"},
    {"T24 u x", R"(\u0041\x41)", "", "AA", R"(0:"AA")"},
    {"T24 short x", R"(\x4)", "", "x4", R"(0:"x4")"},
    {"T24 short u", R"(\u004)", "", "u004", R"(0:"u004")"},
    {"T25 x", R"(\x{41})", "", kFortyOneX, "0:\"" + kFortyOneX + "\""},
    {"T25 u", R"(\u{2})", "", "uu", R"(0:"uu")"},
    {"T26 c", R"(\c1)", "", R"(\\c1)", R"(0:"\c1")"},
    {"T26 class c", R"([\c1])", "", R"(\u0011)", R"(0:"\u0011")"},
    {"control letter", R"(\cJ[\cj])", "", R"(\n\n)", R"(0:"\u000a\u000a")"},
    {"T27 anchors", R"(\A\Z\z)", "", "AZz", R"(0:"AZz")"},
    {"T27 quoting", R"(\Qa.b\E)", "", "QaxbE", R"(0:"QaxbE")"},
    {"T27 property", R"(\p{L})", "", "p{L}", R"(0:"p{L}")"},
    {"T27 others", R"(\e\a\h\R\N\k)", "", "eahRNk", R"(0:"eahRNk")"},
    {"T28 comma", "a{,3}", "", "a{,3}", R"(0:"a{,3}")"},
    {"T28 open", "a{", "", "a{", R"(0:"a{")"},
    {"T28 closers", "]}", "", "]}", R"(0:"]}")"},
    {"T29 empty class", "[]a]", "", "a]", ""},
    {"T29 any", "[^]", "g", R"(a\n)", R"(0:"a" 1:"\u000a")"},
    {"T30", R"([\d-z]+)", "", "a-z9", R"(1:"-z9")"},
    {"T32 pair", "^.$", "", "😀", ""},
    {"T32 halves", ".", "g", "😀", R"(0:"\ud83d" 1:"\ude00")"},
    {"T32 lone", R"(\ude00)", "g", R"(😀\ude00)", R"(1:"\ude00" 2:"\ude00")"},
    {"pair literal", "😀", "", "x😀", R"(1:"\ud83d\ude00")"},
    {"NUL", R"(\0|.)", "g", R"(\u0000b)", R"(0:"\u0000" 1:"b")"},
    {"T33 empty alternative", "|b", "g", "b", R"(0:"" 1:"")"},
    {"T33 lazy", "a*?", "g", "aa", R"(0:"" 1:"" 2:"")"},
    {"lazy braces", "a{1,3}?", "g", "aaa", R"(0:"a" 1:"a" 2:"a")"},
    {"bound 65535", "a{0,65535}b", "", "aab", R"(0:"aab")"},
    {"T34 star", "a*", "g", "baaac", R"(0:"" 1:"aaa" 4:"" 5:"")", "<$&>", "<>b<aaa><>c<>"},
    {"T34 empty pattern", "", "g", "abc", R"(0:"" 1:"" 2:"" 3:"")", "-", "-a-b-c-"},
    {"T35", "b", "g", "abc", R"(1:"b")", "[$&|$`|$'|$$]", "a[b|a|c|$]c"},
    {"T36 one digit", "(b)", "", "abc", R"(1:"b"{"b"})", "$10", "ab0c"},
    {"T36 literal", "(b)", "", "abc", R"(1:"b"{"b"})", "$0$2$x$", "a$0$2$x$c"},
    {"T36 zeros", "(b)", "", "abc", R"(1:"b"{"b"})", "$00$001", "a$00$001c"},
    {"T37", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "", "abcdefghijk",
     R"(0:"abcdefghijk"{"a","b","c","d","e","f","g","h","i","j","k"})", "$11-$10-$1-$01-$011",
     "k-j-a-a-a1"},
    {"T38 unset", "(x)?b", "", "abc", R"(1:"b"{E})", "[$1]", "a[]c"},
    {"T38 global", "(a)|b", "g", "ab", R"(0:"a"{"a"} 1:"b"{E})", "[$1]", "[a][]"},
    {"T39", "o", "", "foo", R"(1:"o")", "0", "f0o"},
    {"no match", "z", "g", "abc", "", "y", "abc"},
    {"surrogate step", "", "g", "😀", R"(0:"" 1:"" 2:"")", "|", R"(|\ud83d|\ude00|)"},
};

TEST_F(ScriptRegExpTest, BehavesAsTheCaseTableSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id + " /" + c.pattern + "/" + c.flags);
    ObjectRef engine = MakeEngine(Units(c.pattern), c.flags);
    const Variant subject = Variant::String(Units(c.subject, true));
    // Test must report true exactly when the expected rendering is non-empty. An empty match still
    // renders as 0:"", so it still counts as a match.
    EXPECT_EQ(RenderExecute(engine, subject), c.matches);
    Variant test = CallMethod(engine, "Test", {subject});
    EXPECT_EQ(test.type(), Variant::Type::kLogical);
    EXPECT_EQ(test.logical(), !c.matches.empty());
    if (!c.replaced.empty()) {
      Variant replaced =
          CallMethod(engine, "Replace", {subject, Variant::String(Units(c.replacement))});
      EXPECT_EQ(replaced.type(), Variant::Type::kString);
      // Rows without an expected Replace answer skip this, so no row can assert an empty Replace
      // result.
      EXPECT_EQ(Render(replaced.string()), c.replaced);
    }
  }
}

// The interpreter (used when the JIT cannot compile a pattern or runs out of stack) must agree.
TEST_F(ScriptRegExpTest, InterpreterAgreesWithJit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::u16string pattern = Units(c.pattern);
    const std::u16string subject = Units(c.subject, true);
    const bool ignore_case = c.flags.find('i') != std::string::npos;
    const bool multiline = c.flags.find('m') != std::string::npos;
    const bool global = c.flags.find('g') != std::string::npos;
    // The two compilations differ only in the last argument. Both must compile every table
    // pattern, even the ones that fall back to literal text, and their FindAll offset vectors must
    // be equal as a whole.
    auto jit = EsRegexp::Compile(pattern, ignore_case, multiline, true);
    auto interpreter = EsRegexp::Compile(pattern, ignore_case, multiline, false);
    ASSERT_NE(jit, nullptr);
    ASSERT_NE(interpreter, nullptr);
    std::vector<std::uint32_t> jit_offsets, interpreter_offsets;
    ASSERT_TRUE(jit->FindAll(subject, global, jit_offsets));
    ASSERT_TRUE(interpreter->FindAll(subject, global, interpreter_offsets));
    EXPECT_EQ(jit_offsets, interpreter_offsets);
  }
}

// Patterns the engine refuses: Execute, Test and Replace fail; Pattern still reads back.
TEST_F(ScriptRegExpTest, RefusedPatternsFailEveryMethod) {
  const std::string kRefused[] = {// constructs of other dialects
                                  "a++", "(?>a)", "(?i)a", "(a)(?1)", "(?#c)a", "(*UTF)a",
                                  "(?P<n>a)", "(?<=a)b", "(?<!a)b", "(?<n>a)", "(?|a)", "(?'n'a)",
                                  // syntax errors
                                  "a**", "a{2,1}", "(", ")", "a)", "(?=a", "[a", "[z-a]", "a\\",
                                  "*a", "+", "?", "{1}", "x{1}{2}", "^*", "$+", "\\b?", "\\B{2}",
                                  "(?:a",
                                  // quantifier bounds over 65535 are refused, not clamped
                                  "a{65536}", "a{0,65536}", "a{70000,}", "a{99999999999999999999}",
                                  // nesting deeper than the limit
                                  std::string(201, '(') + std::string(201, ')')};
  for (const std::string& pattern : kRefused) {
    SCOPED_TRACE(pattern);
    ObjectRef engine = MakeEngine(Units(pattern), "g");
    const Variant subject = Variant::String(u"aab");
    EXPECT_TRUE(CallMethod(engine, "Execute", {subject}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Test", {subject}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Replace", {subject, Variant::String(u"x")}).IsEmpty());
    // A refused pattern is still stored: Pattern reads back the exact text, even though every
    // method fails.
    EXPECT_EQ(GetProperty(engine, "Pattern").string(), Units(pattern));
  }
  ObjectRef deepest = MakeEngine(Units(std::string(200, '(') + "a" + std::string(200, ')')), "");
  EXPECT_EQ(Number(GetProperty(
                VariantToObject(CallMethod(deepest, "Execute", {Variant::String(u"a")})), "Count")),
            1);
}

TEST_F(ScriptRegExpTest, OptionChangesTakeEffectOnTheNextCall) {
  ObjectRef engine;
  ASSERT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  // A fresh engine has an empty string Pattern and all three options false.
  EXPECT_EQ(GetProperty(engine, "Pattern").type(), Variant::Type::kString);
  EXPECT_EQ(GetProperty(engine, "Pattern").string(), u"");
  for (const char* option : {"IgnoreCase", "Global", "Multiline"}) {
    Variant value = GetProperty(engine, option);
    EXPECT_EQ(value.type(), Variant::Type::kLogical) << option;
    EXPECT_FALSE(value.logical()) << option;
  }
  auto count = [&](std::u16string_view subject) {
    return Number(GetProperty(
        VariantToObject(CallMethod(engine, "Execute", {Variant::String(subject)})), "Count"));
  };
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"^a")));
  // Without Multiline, ^ holds only at offset 0, where the subject has b, so there are 0 matches.
  EXPECT_EQ(count(u"b\nA\na"), 0);
  ObjectRef earlier = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"a")}));
  ASSERT_TRUE(PutProperty(engine, "Multiline", Variant::Logical(true)));
  // With Multiline, ^ also holds after each \n. The first hit is the lowercase a at offset 4, and
  // non-global Execute stops there.
  EXPECT_EQ(count(u"b\nA\na"), 1);
  ASSERT_TRUE(PutProperty(engine, "Global", Variant::Logical(true)));
  // Global adds nothing yet: the A at offset 2 differs in case.
  EXPECT_EQ(count(u"b\nA\na"), 1);
  ASSERT_TRUE(PutProperty(engine, "IgnoreCase", Variant::Logical(true)));
  // IgnoreCase lets the A at 2 match too: 2 matches.
  EXPECT_EQ(count(u"b\nA\na"), 2);
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"b|^a")));
  // b at 0, A at 2 and a at 4 give 3 matches.
  EXPECT_EQ(count(u"b\nA\na"), 3);
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"(")));
  EXPECT_TRUE(CallMethod(engine, "Execute", {Variant::String(u"a")}).IsEmpty());
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"a")));
  EXPECT_EQ(count(u"aa"), 2);
  // An earlier result does not change with the engine.
  EXPECT_EQ(Number(GetProperty(earlier, "Count")), 1);
  // Names compare without regard to case; values are coerced as automation does.
  EXPECT_TRUE(PutProperty(engine, "PATTERN", Variant::Number(7)));
  // The number 7 is stored as the string "7".
  EXPECT_EQ(GetProperty(engine, "pattern").string(), u"7");
  EXPECT_TRUE(PutProperty(engine, "global", Variant::Number(0)));
  EXPECT_FALSE(GetProperty(engine, "GLOBAL").logical());
  // Global was cleared by the number 0, so "77" gives one match.
  EXPECT_EQ(count(u"77"), 1);
}

TEST_F(ScriptRegExpTest, BadReadsAndCallsGiveEmptyResults) {
  ObjectRef engine = MakeEngine(u"(a)(x)?", "g");
  const Variant subject = Variant::String(u"aa");
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {subject}));
  ASSERT_EQ(Number(GetProperty(matches, "Count")), 2);
  // Item 1 is the second a, at offset 1. Its optional group (x)? did not take part, so sub-match 1
  // is empty.
  ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(1)}));
  ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
  ASSERT_FALSE(subs.IsEmpty());

  struct Read {
    const char* what;
    Variant result;
  };
  // Each read or call is made before the loop, and every one must give an empty variant. This
  // covers indexes out of range, non-finite or non-numeric indexes, wrong argument counts, unknown
  // names and empty references.
  const Read kReads[] = {
      {"match -1", GetProperty(matches, "Item", {Variant::Number(-1)})},
      {"match 2", GetProperty(matches, "Item", {Variant::Number(2)})},
      {"match huge", GetProperty(matches, "Item", {Variant::Number(1e300)})},
      {"match NaN", GetProperty(matches, "Item", {Variant::Number(std::nan(""))})},
      {"match by text", GetProperty(matches, "Item", {Variant::String(u"0")})},
      {"match without index", GetProperty(matches, "Item")},
      {"match two indexes", GetProperty(matches, "Item", {Variant::Number(0), Variant::Number(0)})},
      {"sub-match -1", GetProperty(subs, "Item", {Variant::Number(-1)})},
      {"sub-match 2", GetProperty(subs, "Item", {Variant::Number(2)})},
      {"group that did not take part", GetProperty(subs, "Item", {Variant::Number(1)})},
      {"unknown engine property", GetProperty(engine, "Patern")},
      {"unknown match property", GetProperty(match, "Index")},
      {"property with an argument", GetProperty(engine, "Pattern", {Variant::Number(0)})},
      {"Execute without subject", CallMethod(engine, "Execute")},
      {"Execute on an object", CallMethod(engine, "Execute", {Variant::Object(engine)})},
      {"Replace with one argument", CallMethod(engine, "Replace", {subject})},
      {"Test with two arguments", CallMethod(engine, "Test", {subject, subject})},
      {"read of an empty reference", GetProperty(ObjectRef(), "Count")},
      {"call on an empty reference", CallMethod(ObjectRef(), "Execute", {subject})},
  };
  for (const Read& read : kReads) {
    EXPECT_TRUE(read.result.IsEmpty()) << read.what;
  }
  // A fractional index is accepted: 0.4 selects sub-match 0, the group (a).
  EXPECT_EQ(GetProperty(subs, "Item", {Variant::Number(0.4)}).string(), u"a");

  EXPECT_FALSE(PutProperty(engine, "Execute", subject));
  EXPECT_FALSE(PutProperty(engine, "Patern", subject));
  EXPECT_FALSE(PutProperty(match, "Value", subject));
  EXPECT_FALSE(PutProperty(engine, "IgnoreCase", Variant::String(u"True")));
  EXPECT_FALSE(PutProperty(engine, "Pattern", Variant::Object(engine)));
  EXPECT_FALSE(PutProperty(ObjectRef(), "Pattern", subject));
  // Failed puts leave the engine as it was.
  EXPECT_EQ(GetProperty(engine, "Pattern").string(), u"(a)(x)?");
  EXPECT_FALSE(GetProperty(engine, "IgnoreCase").logical());
}

// A catastrophic pattern on a large subject ends with a failed call, not a hang: within one start
// position by PCRE2's match limit, across start positions by the time budget of the call.
TEST_F(ScriptRegExpTest, CatastrophicPatternsFailInsteadOfHanging) {
  // 1 << 20 = 1,048,576 a's with no b or c, so each nested repetition fails only after exponential
  // backtracking. The expected result is a failed call.
  const Variant many_a = Variant::String(std::u16string(1 << 20, u'a'));
  for (const char* pattern : {"(a+)+[bc]", "(a|aa)+[bc]", "(?:a*)*a*a*[bc]"}) {
    SCOPED_TRACE(pattern);
    ObjectRef engine = MakeEngine(Units(pattern), "g");
    EXPECT_TRUE(CallMethod(engine, "Execute", {many_a}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Test", {many_a}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Replace", {many_a, Variant::String(u"")}).IsEmpty());
  }
  std::u16string alternating;
  // 2^19 pairs give 1,048,576 units. Neither pattern can end its match, since there is no digit
  // and no c or d, so each start position backtracks through the rest of the subject before
  // failing.
  for (int i = 0; i < (1 << 19); ++i) alternating += u"ab";
  const Variant many_ab = Variant::String(alternating);
  for (const char* pattern : {"[a-z]*[a-z]*[0-9]", "(?:a|b)*[cd]"}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(CallMethod(MakeEngine(Units(pattern), "g"), "Execute", {many_ab}).IsEmpty());
  }
}

// Deep backtracking state on a long subject: the JIT stack, else the interpreter's heap.
TEST_F(ScriptRegExpTest, LongRepetitionsMatch) {
  // 1,048,577 units. The match must cover the whole subject, so Length equals subject.size().
  const std::u16string subject = std::u16string(1 << 20, u'a') + u"c";
  ObjectRef engine = MakeEngine(u"(?:a|b)*c", "");
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {Variant::String(subject)}));
  ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(0)}));
  EXPECT_EQ(Number(GetProperty(match, "Length")), static_cast<int>(subject.size()));
}

TEST_F(ScriptRegExpTest, GlobalOffGivesAtMostOneMatch) {
  ObjectRef engine = MakeEngine(u"o", "");
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"foo")}));
  EXPECT_EQ(Number(GetProperty(matches, "Count")), 1);
  // No match without Global still returns a collection, with Count 0, not the empty object of a
  // failed call.
  ObjectRef none = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"bar")}));
  ASSERT_FALSE(none.IsEmpty());
  EXPECT_EQ(Number(GetProperty(none, "Count")), 0);
}

}  // namespace
}  // namespace platform
