#include "regex/regex_object.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com.h"
#include "regex/subject_text.h"
#include "web/codepage.h"

namespace regex {

// Reads what an object holds, through the automation layer, as a user of the engine would.
class RegexObjectTestPeer {
 public:
  static platform::Variant EngineProperty(const RegexObject& object, std::string_view name) {
    return platform::GetProperty(object.engine_, name);
  }
  static const platform::ObjectRef& Engine(const RegexObject& object) { return object.engine_; }
  static const platform::ObjectRef& Matches(const RegexObject& object) { return object.matches_; }
  static const platform::Variant& Subject(const RegexObject& object) { return object.subject_; }
};

namespace {

using Peer = RegexObjectTestPeer;

// Code page 936 bytes of a few characters.
constexpr std::string_view kZhong = "\xD6\xD0";  // 中 U+4E2D
constexpr std::string_view kWen = "\xCE\xC4";    // 文 U+6587
constexpr std::string_view kQuote = "#\xD2\xFD\xBA\xC5";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// True when the calling thread holds no COM initialisation; leaves the count as it was.
bool ComIdle() {
  const bool idle = platform::CoInitialize(nullptr) == platform::S_OK;
  platform::CoUninitialize();
  return idle;
}

void RunOnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

// Everything an object answers, positions included, as one comparable text.
std::string Answers(const RegexObject& object) {
  std::string out = "pattern=" + object.PatternText() + "|replace=" + object.Replace("<$&>") +
                    "|count=" + std::to_string(object.MatchCount()) +
                    "|subs=" + std::to_string(object.SubMatchCount());
  for (int m = 0; m <= object.MatchCount() + 1; ++m) {
    int position = 99;
    out += "|m" + std::to_string(m) + "=" + object.MatchText(m, &position) + "@" +
           std::to_string(position);
    for (int s = 1; s <= 3; ++s) {
      out += "|s" + std::to_string(s) + "=" + object.SubMatchText(m, s, &position) + "@" +
             std::to_string(position);
    }
  }
  return out;
}

TEST(AnsiToWide936Test, ConvertsUpToTheFirstZeroAndEndsInOneZeroUnit) {
  struct Case {
    std::string_view text;
    web::Bytes wide;
  };
  const Case kCases[] = {
      {"abc", {0x61, 0, 0x62, 0, 0x63, 0, 0, 0}},
      {kZhong, {0x2D, 0x4E, 0, 0}},
      {"", {0, 0}},
      {std::string_view("a\0b", 3), {0x61, 0, 0, 0}},
      {"\x80", {0xAC, 0x20, 0, 0}},  // the euro sign, one byte in code page 936
      {"\xFF"
       "a",
       {0xFD, 0xFF, 0x61, 0, 0, 0}},  // no character: the replacement character
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(AnsiToWide936(c.text), c.wide);
  }
}

TEST(RegexObjectTest, NewObjectAndItsCloneHoldNothingAndAnswerEmpty) {
  const RegexObject object;
  const RegexObject clone = object.Clone();
  for (const RegexObject* o : {&object, &clone}) {
    EXPECT_TRUE(Peer::Engine(*o).IsEmpty());
    EXPECT_TRUE(Peer::Matches(*o).IsEmpty());
    EXPECT_TRUE(Peer::Subject(*o).IsEmpty());
    EXPECT_EQ(o->PatternText(), "");
    EXPECT_EQ(o->Replace("x"), "");
    EXPECT_EQ(o->MatchCount(), 0);
    EXPECT_EQ(o->SubMatchCount(), 0);
    int position = 99;
    EXPECT_EQ(o->MatchText(1, &position), "");
    EXPECT_EQ(position, 0);  // the empty text is found where the search starts
    position = 99;
    EXPECT_EQ(o->SubMatchText(1, 1, &position), "");
    EXPECT_EQ(position, 0);
    o->Nothing();
  }
}

TEST(RegexObjectTest, CreateWritesEveryOptionToANewEngine) {
  // Pattern ^a$ on "a\nA": both lines match only with IgnoreCase, Multiline and Global all on.
  struct Case {
    const char* name;
    std::function<bool(RegexObject&)> create;
    bool ignore_case, multiline, global;
    int count;
  };
  const std::string_view p = "^a$";
  const std::string_view s = "a\nA";
  const Case kCases[] = {
      {"all omitted", [&](RegexObject& o) { return o.Create(p, s); }, true, true, true, 2},
      {"case-sensitive", [&](RegexObject& o) { return o.Create(p, s, true); }, false, true, true,
       1},
      {"single-line", [&](RegexObject& o) { return o.Create(p, s, false, false); }, true, false,
       true, 0},
      {"first only", [&](RegexObject& o) { return o.Create(p, s, false, true, false); }, true, true,
       false, 1},
      {"all off", [&](RegexObject& o) { return o.Create(p, s, true, false, false, false); }, false,
       false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RegexObject object;
    ASSERT_TRUE(c.create(object));
    EXPECT_EQ(Peer::EngineProperty(object, "IgnoreCase").type(), platform::Variant::Type::kLogical);
    EXPECT_EQ(Peer::EngineProperty(object, "IgnoreCase").logical(), c.ignore_case);
    EXPECT_EQ(Peer::EngineProperty(object, "Multiline").logical(), c.multiline);
    EXPECT_EQ(Peer::EngineProperty(object, "Global").logical(), c.global);
    EXPECT_EQ(object.MatchCount(), c.count);
  }
}

TEST(RegexObjectTest, RepeatedCreateStartsAfreshWithEveryOption) {
  RegexObject object;
  ASSERT_TRUE(object.Create("a", "aAa", true, false, false));
  const platform::ObjectRef first_engine = Peer::Engine(object);
  const platform::ObjectRef first_matches = Peer::Matches(object);
  EXPECT_EQ(object.MatchCount(), 1);

  ASSERT_TRUE(object.Create("a", "aAa"));
  EXPECT_FALSE(Peer::Engine(object) == first_engine);
  EXPECT_FALSE(Peer::Matches(object) == first_matches);
  EXPECT_TRUE(Peer::EngineProperty(object, "IgnoreCase").logical());
  EXPECT_TRUE(Peer::EngineProperty(object, "Multiline").logical());
  EXPECT_TRUE(Peer::EngineProperty(object, "Global").logical());
  EXPECT_EQ(object.MatchCount(), 3);
  // The object gave up its references to the first engine and collection.
  EXPECT_EQ(first_engine.RefCount(), 1);
}

TEST(RegexObjectTest, QuoteTokenIsReplacedOnlyWhenAsked) {
  struct Case {
    std::string pattern;
    bool quote_token;
    std::string engine_pattern;
  };
  const Case kCases[] = {
      {Cat({"a", kQuote, "b"}), true, "a\"b"},
      {Cat({kQuote, kQuote}), true, "\"\""},
      {Cat({"a", kQuote, "b"}), false, Cat({"a", kQuote, "b"})},
      {"#\xD2\xFD", true, "#\xD2\xFD"},  // a token cut short stays
      {Cat({kZhong, kWen, "+"}), true, Cat({kZhong, kWen, "+"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.engine_pattern);
    RegexObject object;
    ASSERT_TRUE(object.Create(c.pattern, "", false, true, true, c.quote_token));
    EXPECT_EQ(object.PatternText(), c.engine_pattern);
  }
  RegexObject object;  // the engine matches with the replaced pattern
  ASSERT_TRUE(
      object.Create(Cat({"=", kQuote, "(\\w+)", kQuote}), "k=\"v1\"", false, true, true, true));
  EXPECT_EQ(object.SubMatchText(1, 1), "v1");
}

TEST(RegexObjectTest, RefusedPatternGivesFalseAndNoCollection) {
  RegexObject object;
  ASSERT_TRUE(object.Create("a", "aaa"));
  EXPECT_FALSE(object.Create("(a", "aaa"));
  EXPECT_FALSE(Peer::Engine(object).IsEmpty());  // the engine stays
  EXPECT_TRUE(Peer::Matches(object).IsEmpty());  // the earlier collection is gone
  EXPECT_EQ(object.PatternText(), "(a");
  EXPECT_EQ(object.Replace("b"), "");  // the engine refuses the pattern here as well
  EXPECT_EQ(object.MatchCount(), 0);
  EXPECT_EQ(object.SubMatchCount(), 0);
  int position = 99;
  EXPECT_EQ(object.MatchText(1, &position), "");
  EXPECT_EQ(position, 0);
  position = 99;
  EXPECT_EQ(object.SubMatchText(1, 1, &position), "");
  EXPECT_EQ(position, 0);
}

TEST(RegexObjectTest, PatternWithoutMatchGivesTrueAndAnEmptyCollection) {
  RegexObject object;
  EXPECT_TRUE(object.Create("(x)y", "aaa"));
  EXPECT_FALSE(Peer::Matches(object).IsEmpty());
  EXPECT_EQ(object.MatchCount(), 0);
  EXPECT_EQ(object.SubMatchCount(), 0);
  EXPECT_EQ(object.MatchText(1), "");
  EXPECT_EQ(object.Replace("b"), "aaa");
}

TEST(RegexObjectTest, EngineThatCannotBeMadeLeavesOnlyTheSubject) {
  // A thread without COM cannot make the engine; the object was made (and is destroyed) elsewhere.
  RegexObject object;
  bool created = true;
  RunOnNewThread([&] { created = object.Create("a", "abc"); });
  EXPECT_FALSE(created);
  EXPECT_TRUE(Peer::Engine(object).IsEmpty());
  EXPECT_TRUE(Peer::Matches(object).IsEmpty());
  EXPECT_EQ(platform::VariantToText(Peer::Subject(object)), u"abc");
  EXPECT_EQ(object.PatternText(), "");
  EXPECT_EQ(object.Replace(), "");
  EXPECT_EQ(object.MatchCount(), 0);
}

// Texts and positions of matches and sub-matches.
constexpr int kWholeMatch = -1000;  // as `sub`: MatchText instead of SubMatchText

struct PositionCase {
  const char* name;
  std::string pattern;
  std::string subject;
  int match;
  int sub;
  std::string text;
  int position;
};

const PositionCase kPositionCases[] = {
    {"match after two double-byte characters", "a", Cat({kZhong, kWen, "a"}), 1, kWholeMatch, "a",
     4},
    {"match 1 of aaa", "a", "aaa", 1, kWholeMatch, "a", 0},
    {"match 2 of aaa", "a", "aaa", 2, kWholeMatch, "a", 1},
    {"match 3 of aaa", "a", "aaa", 3, kWholeMatch, "a", 2},
    {"first sub-match from the match's start", "(a)b(a)", "aba", 1, 1, "a", 0},
    {"second sub-match from the match's start", "(a)b(a)", "aba", 1, 2, "a", 0},
    // The same text also stands between a byte offset equal to FirstIndex and the match.
    {"repeated text after Chinese, match 1", "ab", Cat({kZhong, kWen, kZhong, kWen, "abab"}), 1,
     kWholeMatch, "ab", 8},
    {"repeated text after Chinese, match 2", "ab", Cat({kZhong, kWen, kZhong, kWen, "abab"}), 2,
     kWholeMatch, "ab", 10},
    {"sub-match after Chinese", "b(a)", Cat({kZhong, kWen, "aba"}), 1, 1, "a", 6},
    {"sub-match before its second occurrence", "(a)b(a)", Cat({kZhong, "xaba"}), 1, 2, "a", 3},
    {"Chinese match text", std::string(kWen), Cat({kZhong, kWen, kWen}), 2, kWholeMatch,
     std::string(kWen), 4},
    {"one-byte euro sign before", "a", Cat({"\x80", kZhong, "a"}), 1, kWholeMatch, "a", 3},
    {"byte that is no character", "b",
     "\xFF"
     "ab",
     1, kWholeMatch, "b", 2},
    {"empty match 1 of 3", "x*", Cat({kZhong, kWen}), 1, kWholeMatch, "", 0},
    {"empty match 2 of 3", "x*", Cat({kZhong, kWen}), 2, kWholeMatch, "", 2},
    {"empty match at the end", "x*", Cat({kZhong, kWen}), 3, kWholeMatch, "", 4},
    // The search never ignores case: the 'A' at the match's start does not count.
    {"case-sensitive search under IgnoreCase", "a(a)", "xAa", 1, 1, "a", 2},
    // Missing matches and sub-matches: the empty text is found where the search starts.
    {"match number 0", "a", Cat({kZhong, "a"}), 0, kWholeMatch, "", 0},
    {"match number above the count", "a", Cat({kZhong, "a"}), 2, kWholeMatch, "", 0},
    {"negative match number", "a", Cat({kZhong, "a"}), -3, kWholeMatch, "", 0},
    {"largest match number", "a", Cat({kZhong, "a"}), INT_MAX, kWholeMatch, "", 0},
    {"smallest match number", "a", Cat({kZhong, "a"}), INT_MIN, kWholeMatch, "", 0},
    {"sub-match of a missing match", "(a)", Cat({kZhong, "a"}), 2, 1, "", 0},
    {"sub-match number 0", "(a)b(a)", Cat({kZhong, kWen, "aba"}), 1, 0, "", 4},
    {"sub-match number above the count", "(a)b(a)", Cat({kZhong, kWen, "aba"}), 1, 3, "", 4},
    {"sub-match that took no part", "(x)?a", Cat({kZhong, "a"}), 1, 1, "", 2},
    {"no match at all", "y", Cat({kZhong, "a"}), 1, kWholeMatch, "", 0},
};

TEST(RegexObjectTest, MatchAndSubMatchTextsWithTheirPositions) {
  for (const PositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.name);
    RegexObject object;
    ASSERT_TRUE(object.Create(c.pattern, c.subject));
    int position = 99;
    const bool whole = c.sub == kWholeMatch;
    const std::string text = whole ? object.MatchText(c.match, &position)
                                   : object.SubMatchText(c.match, c.sub, &position);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(position, c.position);
    // Without a position the text is the same.
    EXPECT_EQ(whole ? object.MatchText(c.match) : object.SubMatchText(c.match, c.sub), c.text);
  }
}

TEST(RegexObjectTest, PositionOnlyWhenAskedAndAlwaysWrittenThen) {
  RegexObject object;
  ASSERT_TRUE(object.Create("a", Cat({kZhong, "a"})));
  int position = 99;
  EXPECT_EQ(object.MatchText(1), "a");
  EXPECT_EQ(object.SubMatchText(1, 1), "");
  EXPECT_EQ(position, 99);
  // Asked for, it is written even when nothing is found.
  EXPECT_EQ(object.SubMatchText(1, 1, &position), "");
  EXPECT_EQ(position, 2);
}

TEST(RegexObjectTest, PositionsOfEveryMatchOnALongMixedSubject) {
  // Each line's Chinese text comes before its repeated ASCII: every match must report its own
  // byte offset, which the subject's own layout gives.
  std::string subject;
  std::vector<int> expected;
  for (int line = 0; line < 300; ++line) {
    for (int k = 0; k <= line % 7; ++k) subject += k % 2 ? kZhong : kWen;
    subject += "<td>";
    for (int k = 0; k < 3; ++k) {
      expected.push_back(static_cast<int>(subject.size()));
      subject += "id" + std::to_string(line % 5) + " ";
    }
    subject += "</td>\n";
  }
  RegexObject object;
  ASSERT_TRUE(object.Create("id(\\d)", subject));
  ASSERT_EQ(object.MatchCount(), static_cast<int>(expected.size()));
  for (int m = 1; m <= object.MatchCount(); ++m) {
    int position = -99;
    int sub_position = -99;
    const std::string text = object.MatchText(m, &position);
    const std::string digit = object.SubMatchText(m, 1, &sub_position);
    ASSERT_EQ(position, expected[m - 1]) << "match " << m;
    ASSERT_EQ(subject.substr(static_cast<std::size_t>(position), text.size()), text);
    ASSERT_EQ(sub_position, position + 2) << "match " << m;
    ASSERT_EQ(digit, text.substr(2));
  }
}

TEST(RegexObjectTest, ReplaceUsesTheLatestPatternOverTheSubject) {
  struct Case {
    std::string pattern;
    bool global;
    std::string replacement;
    std::string result;
  };
  const std::string subject = Cat({kZhong, "a1", kWen, "a2"});
  const Case kCases[] = {
      {"a(\\d)", true, "", Cat({kZhong, kWen})},
      {"a(\\d)", true, "[$1$&]", Cat({kZhong, "[1a1]", kWen, "[2a2]"})},
      {"a(\\d)", false, std::string(kWen), Cat({kZhong, kWen, kWen, "a2"})},
      {"b", true, "x", subject},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern + " -> " + c.replacement);
    RegexObject object;
    ASSERT_TRUE(object.Create(c.pattern, subject, false, true, c.global));
    EXPECT_EQ(c.replacement.empty() ? object.Replace() : object.Replace(c.replacement), c.result);
  }
}

TEST(RegexObjectTest, SubMatchCountIsThatOfTheFirstMatch) {
  struct Case {
    const char* pattern;
    const char* subject;
    int count;
  };
  const Case kCases[] = {
      {"(a)b(a)", "aba", 2},
      {"a", "aba", 0},
      {"((a)|(b))", "b", 3},
      {"(a)", "xyz", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    RegexObject object;
    ASSERT_TRUE(object.Create(c.pattern, c.subject));
    EXPECT_EQ(object.SubMatchCount(), c.count);
  }
}

TEST(RegexObjectTest, CopiesAnswerAlikeAndStayIndependent) {
  const std::string subject = Cat({kZhong, "ab", kWen, "abb"});
  struct Case {
    const char* name;
    std::function<std::unique_ptr<RegexObject>(const RegexObject&)> copy;
  };
  const Case kCases[] = {
      {"Clone", [](const RegexObject& o) { return std::make_unique<RegexObject>(o.Clone()); }},
      {"copy constructor", [](const RegexObject& o) { return std::make_unique<RegexObject>(o); }},
      {"assignment",
       [](const RegexObject& o) {
         auto copy = std::make_unique<RegexObject>();
         EXPECT_TRUE(copy->Create("z", "z"));
         *copy = o;
         return copy;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<RegexObject>();
    ASSERT_TRUE(source->Create("a(b+)", subject));
    int position = 0;
    source->MatchText(1, &position);  // the subject's Text form exists before the copy
    const std::string before = Answers(*source);

    std::unique_ptr<RegexObject> copy = c.copy(*source);
    EXPECT_TRUE(Peer::Engine(*copy) == Peer::Engine(*source));
    EXPECT_TRUE(Peer::Matches(*copy) == Peer::Matches(*source));
    EXPECT_EQ(Answers(*copy), before);

    ASSERT_TRUE(copy->Create("(b)", "bb"));
    EXPECT_EQ(Answers(*source), before);
    const std::string copy_answers = Answers(*copy);
    ASSERT_TRUE(source->Create("x", "y", true));
    EXPECT_EQ(Answers(*copy), copy_answers);

    *source = *copy;
    copy.reset();
    EXPECT_EQ(Answers(*source), copy_answers);
    *source = *source;
    EXPECT_EQ(Answers(*source), copy_answers);
  }
}

TEST(RegexObjectTest, ObjectReleasesItsReferencesWhenDestroyed) {
  platform::ObjectRef engine;
  platform::ObjectRef matches;
  {
    RegexObject object;
    ASSERT_TRUE(object.Create("a", "a"));
    const RegexObject clone = object.Clone();
    engine = Peer::Engine(object);
    matches = Peer::Matches(object);
    EXPECT_EQ(engine.RefCount(), 3);
  }
  EXPECT_EQ(engine.RefCount(), 1);
  EXPECT_EQ(matches.RefCount(), 1);
}

// Makes, copies, assigns and destroys objects, checking that each adds one initialisation while
// it lives.
void MakeAndDestroyObjects() {
  {
    RegexObject a;
    EXPECT_FALSE(ComIdle());
    EXPECT_TRUE(a.Create("(a)", Cat({kZhong, "a"})));
    RegexObject b = a.Clone();
    RegexObject c(b);
    RegexObject d;
    d = c;
    d = d;
    auto e = std::make_unique<RegexObject>(a);
    *e = RegexObject();
    e.reset();
    std::vector<RegexObject> many(5, d);
    many.push_back(a.Clone());
    many.erase(many.begin());
    EXPECT_EQ(many.back().MatchText(1), "a");
  }
  RegexObject last;
  last.Create("(", "");
}

TEST(RegexObjectTest, ComCountIsBalancedOnEveryThread) {
  ASSERT_TRUE(ComIdle());
  MakeAndDestroyObjects();
  EXPECT_TRUE(ComIdle());

  // On a thread that has COM already, the count returns to where it was, not below.
  ASSERT_EQ(platform::CoInitialize(nullptr), platform::S_OK);
  MakeAndDestroyObjects();
  EXPECT_FALSE(ComIdle());
  platform::CoUninitialize();
  EXPECT_TRUE(ComIdle());

  for (int k = 0; k < 2; ++k) {
    bool idle_after = false;
    RunOnNewThread([&] {
      MakeAndDestroyObjects();
      idle_after = ComIdle();
    });
    EXPECT_TRUE(idle_after);
  }
}

TEST(RegexObjectTest, DestroyedOnAnotherThreadItLeavesThatThreadsCountAlone) {
  std::unique_ptr<RegexObject> object;
  RunOnNewThread([&] {
    object = std::make_unique<RegexObject>();
    EXPECT_TRUE(object->Create("a", "a"));
  });
  bool still_initialised = false;
  RunOnNewThread([&] {
    EXPECT_EQ(platform::CoInitialize(nullptr), platform::S_OK);
    object.reset();
    still_initialised = !ComIdle();
    platform::CoUninitialize();
  });
  EXPECT_TRUE(still_initialised);
}

// The Text form's map against converting each prefix of the subject on its own.
TEST(SubjectTextTest, ByteOffsetsAgreeWithConvertingEachPrefix) {
  std::vector<std::u16string> subjects = {
      u"",
      u"abc",
      u"\u4E2D\u6587a",
      u"\u20AC\u4E2D",    // the euro sign: one byte
      u"\uAC00x\uFFFDy",  // characters the page lacks: one "?" each
      u"a\xD83D\xDE00"
      u"b",  // a surrogate pair: one "?"
      u"\xD83D"
      u"a\xDE00\xDE00\xD83D",  // lone halves: one "?" each
      u"\xD83D\xD83D\xDE00",   // a lone half, then a pair
  };
  std::mt19937 random(7);
  const char16_t kAlphabet[] = {u'a',   u'<',   0x4E2D, 0x3000, 0x20AC, 0xAC00,
                                0xD83D, 0xDE00, 0xFFFD, 0x00E9, u'\n'};
  for (int n : {63, 64, 65, 200, 1000}) {
    std::u16string s;
    for (int k = 0; k < n; ++k) s += kAlphabet[random() % std::size(kAlphabet)];
    subjects.push_back(s);
  }
  for (const std::u16string& units : subjects) {
    SCOPED_TRACE(testing::PrintToString(units.size()));
    const platform::Variant value = platform::Variant::String(units);
    const SubjectText subject(value);
    EXPECT_EQ(subject.text(), web::WideToMultiByte(platform::VariantToWideBytes(value)));
    EXPECT_EQ(subject.ByteOffset(-5), 0u);
    EXPECT_EQ(subject.ByteOffset(static_cast<long long>(units.size()) + 9), subject.text().size());
    for (std::size_t k = 0; k <= units.size(); ++k) {
      const bool second_half = k > 0 && k < units.size() && units[k - 1] >= 0xD800 &&
                               units[k - 1] <= 0xDBFF && units[k] >= 0xDC00 && units[k] <= 0xDFFF;
      // The second half of a pair belongs to the pair's character, which begins one unit before.
      const std::size_t prefix = second_half ? k - 1 : k;
      const std::size_t expected =
          web::WideToMultiByte(
              platform::VariantToWideBytes(platform::Variant::String(units.substr(0, prefix))))
              .size();
      ASSERT_EQ(subject.ByteOffset(static_cast<long long>(k)), expected) << "unit " << k;
    }
  }
}

// The Text form taken from the subject's own bytes against the one converted back from its units:
// the same text and map, and the bytes are used exactly when they convert back to themselves.
TEST(SubjectTextTest, FormFromTheSourceBytesAgreesWithConvertingBack) {
  struct Case {
    const char* name;
    std::string source;
    bool used;  // the source bytes serve as the Text form
  };
  std::string long_mixed;
  for (int line = 0; line < 200; ++line) {
    long_mixed += "<td class=\"c" + std::to_string(line) + "\">";
    for (int k = 0; k <= line % 23; ++k) long_mixed += k % 3 ? kZhong : kWen;
    long_mixed += "</td>\r\n";
  }
  std::string wen_run;
  for (int k = 0; k < 21; ++k) wen_run += kWen;
  const Case kCases[] = {
      {"empty", "", true},
      {"ASCII", "abc <td> 123", true},
      {"double-byte characters", Cat({kZhong, kWen, "a", kWen}), true},
      {"euro sign", Cat({"\x80", kZhong}), true},
      {"long mixed lines", long_mixed, true},
      {"ASCII runs across checkpoints",
       std::string(100, 'x') + Cat({kZhong}) + std::string(70, 'y'), true},
      {"byte that is no character", Cat({kZhong, "\xFF", "a"}), false},
      {"lead byte before a byte that cannot trail", Cat({"a\x81", " b", kWen}), false},
      {"lead byte at the end", Cat({kZhong, "\xB0"}), false},
      {"lead and trail byte of no character", Cat({"a", "\xA2\xA0", kZhong}), false},
      {"invalid far into a long subject", long_mixed + "\xFF", false},
      // Runs taken in blocks of sixteen bytes: a character across a block's end, a run ending
      // in a lead byte whose trail is ASCII-range or cannot trail, and a wrong unit deep inside.
      {"double-byte run across blocks", std::string(15, 'a') + Cat({kZhong, kWen}) + wen_run, true},
      {"odd run then an ASCII-range trail",
       std::string(16, 'a') + Cat({kZhong, "\x81\x40"}) + std::string(20, 'b'), true},
      {"lead byte before a byte that cannot trail, in bulk",
       std::string(16, 'a') + Cat({kZhong, kWen, "\x81", " "}) + std::string(20, 'b'), false},
      {"byte FF after a run, in bulk", Cat({wen_run, "\xFF"}) + std::string(20, 'b'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Variant value;
    value.SetFromBytes(AnsiToWide936(c.source));
    const auto source = std::make_shared<const std::string>(c.source);
    const SubjectText converted(value);
    const SubjectText taken(value, source);
    // The units were read from the source, so it may be trusted instead of checked.
    const SubjectText read(value, source, SubjectText::ReadFrom{});
    EXPECT_EQ(&taken.text() == source.get(), c.used);
    EXPECT_EQ(&read.text() == source.get(), c.used);
    ASSERT_EQ(taken.text(), converted.text());
    ASSERT_EQ(read.text(), converted.text());
    if (c.used) {
      EXPECT_EQ(taken.text(), c.source);
    }
    const long long units = static_cast<long long>(value.string().size());
    for (long long k = -1; k <= units + 1; ++k) {
      ASSERT_EQ(taken.ByteOffset(k), converted.ByteOffset(k)) << "unit " << k;
      ASSERT_EQ(read.ByteOffset(k), converted.ByteOffset(k)) << "unit " << k;
    }
  }
}

// Runs of the subject's own units read as the bytes between their offsets when the Text form is
// the caller's bytes, the same as converting them; any other string is left to the conversion.
TEST(SubjectTextTest, PartsOfTheSubjectReadFromTheTextForm) {
  const std::string source = Cat({"<td>", kZhong, "\x80", kWen, " 12 ", kZhong, "</td>"});
  platform::Variant value;
  value.SetFromBytes(AnsiToWide936(source));
  const SubjectText taken(value, std::make_shared<const std::string>(source));
  const std::u16string_view units = value.string();
  for (std::size_t from = 0; from <= units.size(); ++from) {
    for (std::size_t to = from; to <= units.size(); ++to) {
      const std::u16string_view run = units.substr(from, to - from);
      const std::optional<std::string_view> part = taken.PartText(run);
      ASSERT_TRUE(part.has_value()) << from << " " << to;
      EXPECT_EQ(*part,
                web::WideToMultiByte(platform::VariantToWideBytes(platform::Variant::String(run))))
          << from << " " << to;
    }
  }
  const std::u16string copy(units.substr(1, 3));
  EXPECT_FALSE(taken.PartText(copy).has_value()) << "equal units elsewhere";
  EXPECT_FALSE(SubjectText(value).PartText(units.substr(1, 3)).has_value()) << "form converted";
}

// Bytes that are not what the subject was made from are never taken for its Text form.
TEST(SubjectTextTest, SourceThatDoesNotMatchTheUnitsIsNotUsed) {
  const std::string subject = Cat({"ab", kZhong, "cd"});
  platform::Variant value;
  value.SetFromBytes(AnsiToWide936(subject));
  const std::string kSources[] = {
      Cat({"ab", kWen, "cd"}),   // the same lengths, another character
      Cat({"ab", kZhong, "c"}),  // a character short
      subject + "e",             // a character more
      Cat({"ab", kZhong, "cD"}),
      std::string("ab\0cd", 5),
  };
  for (const std::string& bytes : kSources) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const auto source = std::make_shared<const std::string>(bytes);
    const SubjectText taken(value, source);
    EXPECT_NE(&taken.text(), source.get());
    EXPECT_EQ(taken.text(), subject);
    EXPECT_EQ(taken.ByteOffset(3), 4u);
  }
  // Deep inside runs taken in bulk: another character, and a zero byte standing for a zero unit.
  std::string run = std::string(20, 'a');
  for (int k = 0; k < 21; ++k) run += kWen;
  run += std::string(20, 'b');
  platform::Variant long_value;
  long_value.SetFromBytes(AnsiToWide936(run));
  std::string other = run;
  other.replace(20 + 2 * 13, 2, kZhong);
  std::u16string with_zero_units(long_value.string());
  with_zero_units[5] = u'\0';
  std::string with_zero_bytes = run;
  with_zero_bytes[5] = '\0';
  const struct {
    platform::Variant value;
    std::string bytes;
  } kBulk[] = {{long_value, other}, {platform::Variant::String(with_zero_units), with_zero_bytes}};
  for (const auto& c : kBulk) {
    const auto source = std::make_shared<const std::string>(c.bytes);
    const SubjectText taken(c.value, source);
    const SubjectText converted(c.value);
    EXPECT_NE(&taken.text(), source.get());
    EXPECT_EQ(taken.text(), converted.text());
    EXPECT_EQ(taken.ByteOffset(30), converted.ByteOffset(30));
  }
  // A subject value with a zero unit ends its Text form there.
  platform::Variant with_zero = platform::Variant::String(std::u16string(u"ab\0cd", 5));
  const auto source = std::make_shared<const std::string>("ab");
  const SubjectText taken(with_zero, source);
  EXPECT_EQ(taken.text(), "ab");
  EXPECT_EQ(taken.ByteOffset(4), 2u);
}

// Matches deep inside one long run of double-byte characters: a position search that worked out
// where characters begin by looking back over the run for every match would take quadratic time.
TEST(RegexObjectTest, PositionsInALongRunOfDoubleByteCharactersStayLinear) {
  std::string subject;
  constexpr int kMatches = 1 << 15;
  for (int k = 0; k < kMatches; ++k) {
    for (int j = 0; j < 15; ++j) subject += kWen;
    subject += kZhong;
  }
  RegexObject object;
  ASSERT_TRUE(object.Create(kZhong, subject));
  ASSERT_EQ(object.MatchCount(), kMatches);
  for (int m = 1; m <= kMatches; ++m) {
    int position = -99;
    ASSERT_EQ(object.MatchText(m, &position), kZhong);
    ASSERT_EQ(position, 32 * m - 2) << "match " << m;
  }
}

}  // namespace
}  // namespace regex
