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
    if (escapes && byte == '\\' && i + 1 < text.size()) {
      char letter = text[i + 1];
      if (letter == 'u') {
        out += static_cast<char16_t>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
        i += 6;
        continue;
      }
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
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (extra > 0) code = byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    i += 1 + extra;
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

int Number(const Variant& value) { return static_cast<int>(VariantToNumber(value)); }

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
  if (matches.IsEmpty()) return "refused";
  const int count = Number(GetProperty(matches, "Count"));
  std::string out;
  for (int i = 0; i < count; ++i) {
    ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(i)}));
    Variant value = GetProperty(match, "Value");
    const int first = Number(GetProperty(match, "FirstIndex"));
    const int length = Number(GetProperty(match, "Length"));
    EXPECT_EQ(value.type(), Variant::Type::kString);
    EXPECT_EQ(value.string(), subject.string().substr(first, length));
    out += (i > 0 ? " " : "") + std::to_string(first) + ":" + Quote(value.string());
    ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
    const int sub_count = Number(GetProperty(subs, "Count"));
    for (int j = 0; j < sub_count; ++j) {
      Variant sub = GetProperty(subs, "Item", {Variant::Number(j)});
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
  void SetUp() override { ASSERT_GE(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

struct Case {
  std::string id = {};
  std::string pattern = {};  // UTF-8, handed to the engine as it is
  std::string flags = {};    // g, i, m
  std::string subject = {};  // UTF-8 with the escapes of Units()
  std::string matches = {};  // RenderExecute's answer
  std::string replacement = {};
  std::string replaced = {};  // Replace's answer, rendered; checked when not empty
};

const std::string kFortyOneX(41, 'x');

const Case kCases[] = {
    {.id = "T1", .pattern = "$", .flags = "g", .subject = R"(a\n)", .matches = R"(2:"")"},
    {.id = "T2", .pattern = "a$", .subject = R"(a\n)", .matches = ""},
    {.id = "T2 CR", .pattern = "a$", .subject = R"(a\r)", .matches = ""},
    {.id = "T3 CR", .pattern = "^b", .flags = "m", .subject = R"(a\rb)", .matches = R"(2:"b")"},
    {.id = "T3 LS", .pattern = "^b", .flags = "m", .subject = R"(a\u2028b)", .matches = R"(2:"b")"},
    {.id = "T3 off", .pattern = "^b", .subject = R"(a\nb)", .matches = ""},
    {.id = "T4",
     .pattern = "^",
     .flags = "gm",
     .subject = R"(a\r\nb)",
     .matches = R"(0:"" 2:"" 3:"")"},
    {.id = "T5",
     .pattern = "$",
     .flags = "gm",
     .subject = R"(a\r\nb)",
     .matches = R"(1:"" 2:"" 4:"")",
     .replacement = "#",
     .replaced = R"(a#\u000d#\u000ab#)"},
    {.id = "T6",
     .pattern = ".",
     .flags = "g",
     .subject = R"(\r\n\u2028\u2029\u0085\v)",
     .matches = R"(4:"\u0085" 5:"\u000b")"},
    {.id = "T7",
     .pattern = R"(\s)",
     .flags = "g",
     .subject = R"(\u00a0\u2028\ufeff\u3000\u0085\v)",
     .matches = R"(0:"\u00a0" 1:"\u2028" 2:"\ufeff" 3:"\u3000" 5:"\u000b")"},
    {.id = "T8 w",
     .pattern = R"(\w+)",
     .flags = "g",
     .subject = "naïve_1",
     .matches = R"(0:"na" 3:"ve_1")"},
    {.id = "T8 b",
     .pattern = R"(a\b)",
     .flags = "g",
     .subject = "naïve a",
     .matches = R"(1:"a" 6:"a")"},
    {.id = "T8 B",
     .pattern = R"(\B.)",
     .flags = "g",
     .subject = "ab  c",
     .matches = R"(1:"b" 3:" ")"},
    {.id = "T9 d",
     .pattern = R"(\d+)",
     .flags = "g",
     .subject = R"(12\u0663\uff14)",
     .matches = R"(0:"12")"},
    {.id = "T9 v",
     .pattern = R"(\v)",
     .flags = "g",
     .subject = R"(\n\v\f)",
     .matches = R"(1:"\u000b")"},
    {.id = "T10 e",
     .pattern = "é",
     .flags = "gi",
     .subject = "Éé",
     .matches = R"(0:"\u00c9" 1:"\u00e9")"},
    {.id = "T10 sigma",
     .pattern = "σ",
     .flags = "gi",
     .subject = "Σσς",
     .matches = R"(0:"\u03a3" 1:"\u03c3" 2:"\u03c2")"},
    {.id = "T11 k",
     .pattern = "k",
     .flags = "gi",
     .subject = R"(kK\u212a)",
     .matches = R"(0:"k" 1:"K")"},
    {.id = "T11 s", .pattern = "s", .flags = "gi", .subject = "sSſ", .matches = R"(0:"s" 1:"S")"},
    {.id = "T11 sharp s",
     .pattern = "ß",
     .flags = "gi",
     .subject = "ßẞSS",
     .matches = R"(0:"\u00df")"},
    {.id = "T11 kelvin",
     .pattern = R"(\u212a)",
     .flags = "gi",
     .subject = R"(kK\u212a)",
     .matches = R"(2:"\u212a")"},
    {.id = "T12 range",
     .pattern = "[a-z]+",
     .flags = "gi",
     .subject = R"(ABC\u212aſ)",
     .matches = R"(0:"ABC")"},
    {.id = "T12 negated",
     .pattern = "[^k]",
     .flags = "gi",
     .subject = R"(k\u212aſ)",
     .matches = R"(1:"\u212a" 2:"\u017f")"},
    {.id = "word under i",
     .pattern = R"(\w)",
     .flags = "gi",
     .subject = R"(\u212aſk)",
     .matches = R"(2:"k")"},
    {.id = "non-word under i",
     .pattern = R"(\W)",
     .flags = "gi",
     .subject = R"(k\u212a)",
     .matches = R"(1:"\u212a")"},
    {.id = "T13",
     .pattern = R"((a)\1)",
     .flags = "gi",
     .subject = "aA",
     .matches = R"(0:"aA"{"a"})"},
    {.id = "T13 case", .pattern = R"((a)\1)", .subject = "aA", .matches = ""},
    {.id = "T14", .pattern = R"((a)|\1b)", .flags = "g", .subject = "b", .matches = R"(0:"b"{E})"},
    {.id = "T15 forward", .pattern = R"(\1(a))", .subject = "a", .matches = R"(0:"a"{"a"})"},
    {.id = "T15 enclosing", .pattern = R"((a\1))", .subject = "a", .matches = R"(0:"a"{"a"})"},
    {.id = "T16 octal",
     .pattern = R"((a)\2)",
     .subject = R"(a\u0002)",
     .matches = R"(0:"a\u0002"{"a"})"},
    {.id = "T16 two digits",
     .pattern = R"((a)\12)",
     .subject = R"(a\n)",
     .matches = R"(0:"a\u000a"{"a"})"},
    {.id = "T16 eight", .pattern = R"(\8)", .subject = "8", .matches = R"(0:"8")"},
    {.id = "octal",
     .pattern = R"(\101\0[\b]\08)",
     .subject = R"(A\u0000\u0008\u00008)",
     .matches = R"(0:"A\u0000\u0008\u00008")"},
    {.id = "T17", .pattern = "(?:(a)|b)+", .subject = "ab", .matches = R"(0:"ab"{"a"})"},
    {.id = "T19", .pattern = "^(a(b)?)+$", .subject = "aba", .matches = R"(0:"aba"{"a","b"})"},
    {.id = "T21 empty iteration", .pattern = "(a*)*", .subject = "b", .matches = R"(0:""{""})"},
    {.id = "T22",
     .pattern = R"((?=(a+))a*b\1)",
     .subject = "baaabac",
     .matches = R"(3:"aba"{"a"})"},
    {.id = "T23",
     .pattern = R"((.*?)a(?!(a+)b\2c)\2(.*))",
     .subject = "baaabaac",
     .matches = R"(0:"baaabaac"{"ba",E,"abaac"})"},
    {.id = "optional lookahead", .pattern = "(?=(a))?a", .subject = "a", .matches = R"(0:"a"{E})"},
    {.id = "required lookahead",
     .pattern = "(?=(a)){2}a",
     .subject = "a",
     .matches = R"(0:"a"{"a"})"},
    {.id = "T24 u x", .pattern = R"(\u0041\x41)", .subject = "AA", .matches = R"(0:"AA")"},
    {.id = "T24 short x", .pattern = R"(\x4)", .subject = "x4", .matches = R"(0:"x4")"},
    {.id = "T24 short u", .pattern = R"(\u004)", .subject = "u004", .matches = R"(0:"u004")"},
    {.id = "T25 x",
     .pattern = R"(\x{41})",
     .subject = kFortyOneX,
     .matches = "0:\"" + kFortyOneX + "\""},
    {.id = "T25 u", .pattern = R"(\u{2})", .subject = "uu", .matches = R"(0:"uu")"},
    {.id = "T26 c", .pattern = R"(\c1)", .subject = R"(\\c1)", .matches = R"(0:"\c1")"},
    {.id = "T26 class c",
     .pattern = R"([\c1])",
     .subject = R"(\u0011)",
     .matches = R"(0:"\u0011")"},
    {.id = "control letter",
     .pattern = R"(\cJ[\cj])",
     .subject = R"(\n\n)",
     .matches = R"(0:"\u000a\u000a")"},
    {.id = "T27 anchors", .pattern = R"(\A\Z\z)", .subject = "AZz", .matches = R"(0:"AZz")"},
    {.id = "T27 quoting", .pattern = R"(\Qa.b\E)", .subject = "QaxbE", .matches = R"(0:"QaxbE")"},
    {.id = "T27 property", .pattern = R"(\p{L})", .subject = "p{L}", .matches = R"(0:"p{L}")"},
    {.id = "T27 others",
     .pattern = R"(\e\a\h\R\N\k)",
     .subject = "eahRNk",
     .matches = R"(0:"eahRNk")"},
    {.id = "T28 comma", .pattern = "a{,3}", .subject = "a{,3}", .matches = R"(0:"a{,3}")"},
    {.id = "T28 open", .pattern = "a{", .subject = "a{", .matches = R"(0:"a{")"},
    {.id = "T28 closers", .pattern = "]}", .subject = "]}", .matches = R"(0:"]}")"},
    {.id = "T29 empty class", .pattern = "[]a]", .subject = "a]", .matches = ""},
    {.id = "T29 any",
     .pattern = "[^]",
     .flags = "g",
     .subject = R"(a\n)",
     .matches = R"(0:"a" 1:"\u000a")"},
    {.id = "T30", .pattern = R"([\d-z]+)", .subject = "a-z9", .matches = R"(1:"-z9")"},
    {.id = "T32 pair", .pattern = "^.$", .subject = "😀", .matches = ""},
    {.id = "T32 halves",
     .pattern = ".",
     .flags = "g",
     .subject = "😀",
     .matches = R"(0:"\ud83d" 1:"\ude00")"},
    {.id = "T32 lone",
     .pattern = R"(\ude00)",
     .flags = "g",
     .subject = R"(😀\ude00)",
     .matches = R"(1:"\ude00" 2:"\ude00")"},
    {.id = "pair literal", .pattern = "😀", .subject = "x😀", .matches = R"(1:"\ud83d\ude00")"},
    {.id = "NUL",
     .pattern = R"(\0|.)",
     .flags = "g",
     .subject = R"(\u0000b)",
     .matches = R"(0:"\u0000" 1:"b")"},
    {.id = "T33 empty alternative",
     .pattern = "|b",
     .flags = "g",
     .subject = "b",
     .matches = R"(0:"" 1:"")"},
    {.id = "T33 lazy",
     .pattern = "a*?",
     .flags = "g",
     .subject = "aa",
     .matches = R"(0:"" 1:"" 2:"")"},
    {.id = "lazy braces",
     .pattern = "a{1,3}?",
     .flags = "g",
     .subject = "aaa",
     .matches = R"(0:"a" 1:"a" 2:"a")"},
    {.id = "bound 65535", .pattern = "a{0,65535}b", .subject = "aab", .matches = R"(0:"aab")"},
    {.id = "T34 star",
     .pattern = "a*",
     .flags = "g",
     .subject = "baaac",
     .matches = R"(0:"" 1:"aaa" 4:"" 5:"")",
     .replacement = "<$&>",
     .replaced = "<>b<aaa><>c<>"},
    {.id = "T34 empty pattern",
     .pattern = "",
     .flags = "g",
     .subject = "abc",
     .matches = R"(0:"" 1:"" 2:"" 3:"")",
     .replacement = "-",
     .replaced = "-a-b-c-"},
    {.id = "T35",
     .pattern = "b",
     .flags = "g",
     .subject = "abc",
     .matches = R"(1:"b")",
     .replacement = "[$&|$`|$'|$$]",
     .replaced = "a[b|a|c|$]c"},
    {.id = "T36 one digit",
     .pattern = "(b)",
     .subject = "abc",
     .matches = R"(1:"b"{"b"})",
     .replacement = "$10",
     .replaced = "ab0c"},
    {.id = "T36 literal",
     .pattern = "(b)",
     .subject = "abc",
     .matches = R"(1:"b"{"b"})",
     .replacement = "$0$2$x$",
     .replaced = "a$0$2$x$c"},
    {.id = "T36 zeros",
     .pattern = "(b)",
     .subject = "abc",
     .matches = R"(1:"b"{"b"})",
     .replacement = "$00$001",
     .replaced = "a$00$001c"},
    {.id = "T37",
     .pattern = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)",
     .subject = "abcdefghijk",
     .matches = R"(0:"abcdefghijk"{"a","b","c","d","e","f","g","h","i","j","k"})",
     .replacement = "$11-$10-$1-$01-$011",
     .replaced = "k-j-a-a-a1"},
    {.id = "T38 unset",
     .pattern = "(x)?b",
     .subject = "abc",
     .matches = R"(1:"b"{E})",
     .replacement = "[$1]",
     .replaced = "a[]c"},
    {.id = "T38 global",
     .pattern = "(a)|b",
     .flags = "g",
     .subject = "ab",
     .matches = R"(0:"a"{"a"} 1:"b"{E})",
     .replacement = "[$1]",
     .replaced = "[a][]"},
    {.id = "T39",
     .pattern = "o",
     .subject = "foo",
     .matches = R"(1:"o")",
     .replacement = "0",
     .replaced = "f0o"},
    {.id = "no match",
     .pattern = "z",
     .flags = "g",
     .subject = "abc",
     .matches = "",
     .replacement = "y",
     .replaced = "abc"},
    {.id = "surrogate step",
     .pattern = "",
     .flags = "g",
     .subject = "😀",
     .matches = R"(0:"" 1:"" 2:"")",
     .replacement = "|",
     .replaced = R"(|\ud83d|\ude00|)"},
};

TEST_F(ScriptRegExpTest, BehavesAsTheCaseTableSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id + " /" + c.pattern + "/" + c.flags);
    ObjectRef engine = MakeEngine(Units(c.pattern), c.flags);
    const Variant subject = Variant::String(Units(c.subject, true));
    EXPECT_EQ(RenderExecute(engine, subject), c.matches);
    Variant test = CallMethod(engine, "Test", {subject});
    EXPECT_EQ(test.type(), Variant::Type::kLogical);
    EXPECT_EQ(test.logical(), !c.matches.empty());
    if (!c.replaced.empty()) {
      Variant replaced =
          CallMethod(engine, "Replace", {subject, Variant::String(Units(c.replacement))});
      EXPECT_EQ(replaced.type(), Variant::Type::kString);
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
  EXPECT_EQ(count(u"b\nA\na"), 0);
  ObjectRef earlier = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"a")}));
  ASSERT_TRUE(PutProperty(engine, "Multiline", Variant::Logical(true)));
  EXPECT_EQ(count(u"b\nA\na"), 1);
  ASSERT_TRUE(PutProperty(engine, "Global", Variant::Logical(true)));
  EXPECT_EQ(count(u"b\nA\na"), 1);
  ASSERT_TRUE(PutProperty(engine, "IgnoreCase", Variant::Logical(true)));
  EXPECT_EQ(count(u"b\nA\na"), 2);
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"b|^a")));
  EXPECT_EQ(count(u"b\nA\na"), 3);
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"(")));
  EXPECT_TRUE(CallMethod(engine, "Execute", {Variant::String(u"a")}).IsEmpty());
  ASSERT_TRUE(PutProperty(engine, "Pattern", Variant::String(u"a")));
  EXPECT_EQ(count(u"aa"), 2);
  // An earlier result does not change with the engine.
  EXPECT_EQ(Number(GetProperty(earlier, "Count")), 1);
  // Names compare without regard to case; values are coerced as automation does.
  EXPECT_TRUE(PutProperty(engine, "PATTERN", Variant::Number(7)));
  EXPECT_EQ(GetProperty(engine, "pattern").string(), u"7");
  EXPECT_TRUE(PutProperty(engine, "global", Variant::Number(0)));
  EXPECT_FALSE(GetProperty(engine, "GLOBAL").logical());
  EXPECT_EQ(count(u"77"), 1);
}

TEST_F(ScriptRegExpTest, BadReadsAndCallsGiveEmptyResults) {
  ObjectRef engine = MakeEngine(u"(a)(x)?", "g");
  const Variant subject = Variant::String(u"aa");
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {subject}));
  ASSERT_EQ(Number(GetProperty(matches, "Count")), 2);
  ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(1)}));
  ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
  ASSERT_FALSE(subs.IsEmpty());

  struct Read {
    const char* what;
    Variant result;
  };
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
  EXPECT_EQ(GetProperty(subs, "Item", {Variant::Number(0.4)}).string(), u"a");

  EXPECT_FALSE(PutProperty(engine, "Execute", subject));
  EXPECT_FALSE(PutProperty(engine, "Patern", subject));
  EXPECT_FALSE(PutProperty(match, "Value", subject));
  EXPECT_FALSE(PutProperty(engine, "IgnoreCase", Variant::String(u"True")));
  EXPECT_FALSE(PutProperty(engine, "Pattern", Variant::Object(engine)));
  EXPECT_FALSE(PutProperty(ObjectRef(), "Pattern", subject));
  EXPECT_EQ(GetProperty(engine, "Pattern").string(), u"(a)(x)?");
  EXPECT_FALSE(GetProperty(engine, "IgnoreCase").logical());
}

// A catastrophic pattern on a large subject ends with a failed call, not a hang: within one start
// position by PCRE2's match limit, across start positions by the time budget of the call.
TEST_F(ScriptRegExpTest, CatastrophicPatternsFailInsteadOfHanging) {
  const Variant many_a = Variant::String(std::u16string(1 << 20, u'a'));
  for (const char* pattern : {"(a+)+[bc]", "(a|aa)+[bc]", "(?:a*)*a*a*[bc]"}) {
    SCOPED_TRACE(pattern);
    ObjectRef engine = MakeEngine(Units(pattern), "g");
    EXPECT_TRUE(CallMethod(engine, "Execute", {many_a}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Test", {many_a}).IsEmpty());
    EXPECT_TRUE(CallMethod(engine, "Replace", {many_a, Variant::String(u"")}).IsEmpty());
  }
  std::u16string alternating;
  for (int i = 0; i < (1 << 19); ++i) alternating += u"ab";
  const Variant many_ab = Variant::String(alternating);
  for (const char* pattern : {"[a-z]*[a-z]*[0-9]", "(?:a|b)*[cd]"}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(CallMethod(MakeEngine(Units(pattern), "g"), "Execute", {many_ab}).IsEmpty());
  }
}

// Deep backtracking state on a long subject: the JIT stack, else the interpreter's heap.
TEST_F(ScriptRegExpTest, LongRepetitionsMatch) {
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
  ObjectRef none = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"bar")}));
  ASSERT_FALSE(none.IsEmpty());
  EXPECT_EQ(Number(GetProperty(none, "Count")), 0);
}

}  // namespace
}  // namespace platform
