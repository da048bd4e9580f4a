// The automation layer: per-thread COM initialisation, object creation, references and values.
#include "platform/com.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Runs `body` on a new thread and waits for it; the thread starts with COM uninitialised.
template <typename Body>
void OnOtherThread(Body body) {
  // Joining before return means anything the body captures by reference stays alive while it runs,
  // and its effects are visible to the caller afterwards.
  std::thread thread(body);
  thread.join();
}

// Runs Execute on the subject and reads Count from the returned collection; -1 stands for Execute
// giving back no object, so a failed call is never confused with zero matches.
int MatchCount(const ObjectRef& engine, std::u16string_view subject) {
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {Variant::String(subject)}));
  return matches.IsEmpty() ? -1 : static_cast<int>(VariantToNumber(GetProperty(matches, "Count")));
}

// Traces the per-thread count: the first CoInitialize answers S_OK and the second S_FALSE, so it
// takes two CoUninitialize calls before creation fails with CO_E_NOTINITIALIZED again.
TEST(ComTest, InitialisationIsCountedPerCall) {
  ObjectRef engine;
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), CO_E_NOTINITIALIZED);
  EXPECT_TRUE(engine.IsEmpty());

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  EXPECT_FALSE(engine.IsEmpty());
  CoUninitialize();
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), S_OK) << "one initialisation is left";
  CoUninitialize();
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), CO_E_NOTINITIALIZED);
  EXPECT_TRUE(engine.IsEmpty()) << "a failed creation leaves the reference empty";

  CoUninitialize();  // one too many: ignored, the count does not go below zero
  // S_OK rather than S_FALSE shows the surplus CoUninitialize left the count at zero instead of
  // taking it negative.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();

  int reserved = 0;
  // A non-null reserved pointer is refused and does not count as an initialisation, so creation
  // still fails afterwards.
  EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), CO_E_NOTINITIALIZED);
}

// The main thread's count is invisible to the new thread, and the new thread's CoUninitialize does
// not end the main thread's; the final two CoUninitialize calls pair with the S_OK and the
// S_FALSE.
TEST(ComTest, EachThreadHasItsOwnCount) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  OnOtherThread([] {
    ObjectRef engine;
    EXPECT_EQ(CreateObject("VBScript.RegExp", engine), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "not S_FALSE: the main thread's count is its own";
    EXPECT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
    CoUninitialize();
  });
  ObjectRef engine;
  EXPECT_EQ(CreateObject("VBScript.RegExp", engine), S_OK) << "the other thread's end is its own";
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
}

// Objects made and used on two threads at once do not disturb each other.
TEST(ComTest, ObjectsOnTwoThreadsWorkAtOnce) {
  // Workers count mismatches here rather than failing on their own threads; the total is checked
  // once, after every join.
  std::atomic<int> failures{0};
  // Each worker runs the whole cycle on its own thread: initialise, create, configure, 300
  // matches, release, uninitialise. Global is set so Execute collects every match, not only the
  // first.
  auto work = [&failures](std::u16string pattern, int expected) {
    if (CoInitialize(nullptr) != S_OK) ++failures;
    ObjectRef engine;
    if (CreateObject("VBScript.RegExp", engine) != S_OK) ++failures;
    PutProperty(engine, "Global", Variant::Logical(true));
    PutProperty(engine, "Pattern", Variant::String(pattern));
    const std::u16string subject = u"a1b22c333 中文 d4444";
    for (int i = 0; i < 300; ++i) {
      if (MatchCount(engine, subject) != expected) ++failures;
    }
    // The reference is given up while this thread is still initialised, before its CoUninitialize.
    engine.Release();
    CoUninitialize();
  };
  // Traced on the subject: \d+ finds 1, 22, 333 and 4444; [a-d] finds a, b, c and d; \S+ finds the
  // three space-separated runs.
  std::thread digits(work, u"\\d+", 4);
  std::thread letters(work, u"[a-d]", 4);
  std::thread words(work, u"\\S+", 3);
  digits.join();
  letters.join();
  words.join();
  EXPECT_EQ(failures.load(), 0);
}

// Names compare a word at a time when their bytes are equal and letter by letter otherwise; every
// length class (under 4, 4-7, 8-16, longer) and a difference at either end.
TEST(ComTest, NamesCompareWithoutRegardToAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case kCases[] = {
      {"", "", true},
      {"Id", "iD", true},
      {"Id", "Ix", false},
      {"Count", "count", true},
      {"Count", "Counts", false},
      {"Value", "Valuf", false},
      {"FirstIndex", "FirstIndex", true},
      {"FirstIndex", "firstINDEX", true},
      {"FirstIndex", "FirstIndey", false},
      {"FirstIndex", "GirstIndex", false},
      {"VBScript.RegExp", "vbscript.regexp", true},
      {"AVeryLongMemberNameIndeed", "AVeryLongMemberNameIndeed", true},
      {"AVeryLongMemberNameIndeed", "averylongmembernameindeed", true},
      {"AVeryLongMemberNameIndeed", "AVeryLongMemberXameIndeed", false},
      {"a.b", "A\x0Eb", false},  // '.' and 0x0E differ by 0x20 but are no letters
      {"[@", "{`", false},
  };
  // Each pair is checked in both argument orders, so the comparison must be symmetric, including
  // when the lengths differ as with Count and Counts.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    // In the last case '[' and '{', and '@' and '`', differ by exactly 0x20 as a letter's two
    // cases do, so only a check that both characters are letters keeps them apart.
    EXPECT_EQ(SameName(c.a, c.b), c.same);
    EXPECT_EQ(SameName(c.b, c.a), c.same);
  }
}

TEST(ComTest, ProgrammaticIdentifiers) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ObjectRef object;
  EXPECT_EQ(CreateObject("vbscript.REGEXP", object), S_OK) << "identifiers ignore case";
  // Matching ignores case but nothing else: a trailing space, a prefix of the identifier, the
  // empty string and an identifier not created here all fail. Each failure also empties the
  // reference that the previous call had filled.
  for (const char* unknown : {"", "VBScript.RegExp ", "VBScript", "Scripting.Dictionary"}) {
    EXPECT_EQ(CreateObject(unknown, object), CO_E_CLASSSTRING) << unknown;
    EXPECT_TRUE(object.IsEmpty()) << unknown;
  }
  CoUninitialize();
}

TEST(ComTest, ReferencesAreCounted) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ObjectRef empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.RefCount(), 0);
  empty.Release();  // releasing an empty reference does nothing
  EXPECT_TRUE(empty.IsEmpty());

  ObjectRef engine;
  ASSERT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  EXPECT_EQ(engine.RefCount(), 1);
  ObjectRef copy = engine;
  EXPECT_EQ(engine.RefCount(), 2);
  EXPECT_TRUE(copy == engine);
  ASSERT_TRUE(PutProperty(copy, "Pattern", Variant::String(u"b")));
  EXPECT_EQ(GetProperty(engine, "Pattern").string(), u"b") << "a copy names the same object";

  // Wrapping the reference in a Variant adds one (3) and copying that Variant adds another (4).
  // Clear and SetFromBytes each drop one, back to 2, so overwriting an object value with a string
  // releases its reference.
  Variant holder = Variant::Object(engine);
  EXPECT_EQ(engine.RefCount(), 3);
  Variant holder_copy = holder;
  EXPECT_EQ(engine.RefCount(), 4);
  holder.Clear();
  holder_copy.SetFromBytes({});
  EXPECT_EQ(engine.RefCount(), 2);
  copy.Release();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(engine.RefCount(), 1);

  // A reference may be released on another thread.
  ObjectRef moved_away = engine;
  // moved_away had raised the count to 2; releasing it on the other thread brings engine back to
  // 1.
  OnOtherThread([&moved_away] { moved_away.Release(); });
  EXPECT_EQ(engine.RefCount(), 1);

  // What a call returns holds its own references: it outlives what it came from.
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {Variant::String(u"abcb")}));
  engine.Release();
  ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(0)}));
  ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
  matches.Release();
  Variant value = GetProperty(match, "Value");
  match.Release();
  EXPECT_EQ(value.string(), u"b");
  EXPECT_EQ(VariantToNumber(GetProperty(subs, "Count")), 0);
  CoUninitialize();
}

TEST(ComTest, ValuesCopyIndependently) {
  Variant original = Variant::String(u"abc");
  Variant copy = original;
  original.Clear();
  EXPECT_TRUE(original.IsEmpty());
  EXPECT_EQ(copy.type(), Variant::Type::kString);
  EXPECT_EQ(copy.string(), u"abc");
  original = Variant::Number(2);
  EXPECT_EQ(copy.string(), u"abc");
  copy = original;
  EXPECT_EQ(copy.number(), 2);
  Variant word = Variant::String(u"moved");
  Variant moved = std::move(word);
  EXPECT_EQ(moved.string(), u"moved");
  EXPECT_TRUE(word.IsEmpty());  // NOLINT(bugprone-use-after-move): moving leaves it empty
  EXPECT_EQ(word.string(), u"");
  word = std::move(moved);
  EXPECT_EQ(word.string(), u"moved");

  const Variant whole = Variant::String(u"hello");
  // Arguments are a zero-based start and a length. (1,3) gives ell, (3,99) is cut to the end as
  // lo, and a start past the end gives an empty value that is still a string. A non-string source
  // also gives the empty string.
  Variant part = Variant::Substring(whole, 1, 3);
  EXPECT_EQ(part.string(), u"ell");
  EXPECT_EQ(Variant::Substring(whole, 3, 99).string(), u"lo");
  EXPECT_EQ(Variant::Substring(whole, 9, 1).type(), Variant::Type::kString);
  EXPECT_EQ(Variant::Substring(whole, 9, 1).string(), u"");
  EXPECT_EQ(Variant::Substring(Variant::Number(1), 0, 1).string(), u"");

  // Accessors of another kind answer the neutral value.
  const Variant text = Variant::String(u"1");
  EXPECT_FALSE(text.logical());
  EXPECT_EQ(text.number(), 0);
  EXPECT_TRUE(text.object().IsEmpty());
  EXPECT_EQ(Variant::Logical(true).string(), u"");
  // VariantToNumber does not convert a logical either; true still reads as 0.
  EXPECT_EQ(VariantToNumber(Variant::Logical(true)), 0);
  EXPECT_TRUE(VariantToObject(text).IsEmpty());
  EXPECT_TRUE(Variant::Object(ObjectRef()).IsEmpty());
}

TEST(ComTest, ValuesFromBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
  };
  const Case kCases[] = {
      {"terminated", {0x61, 0, 0x62, 0, 0x63, 0, 0, 0}, u"abc"},
      {"unterminated", {0x61, 0, 0x62, 0}, u"ab"},
      {"inner zero kept", {0x61, 0, 0, 0, 0x62, 0, 0, 0}, std::u16string(u"a\0b", 3)},
      {"two zero units", {0, 0, 0, 0}, std::u16string(1, u'\0')},
      {"only the terminator", {0, 0}, u""},
      {"nothing", {}, u""},
      {"odd last byte", {0x61, 0, 0x62}, u"a"},
      {"code page 936 text", {0x2D, 0x4E, 0x87, 0x65, 0, 0}, u"中文"},
      {"unpaired surrogate", {0x00, 0xD8, 0x61, 0, 0, 0}, std::u16string{char16_t{0xD800}, u'a'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Starting from an object value checks that SetFromBytes replaces whatever kind the Variant
    // held with a string.
    Variant value = Variant::Object(ObjectRef());
    // Bytes pair into little-endian UTF-16 units. A single trailing zero unit is dropped as the
    // terminator while earlier zeros are kept, an odd last byte is ignored, and surrogates are not
    // checked. Example: {0,0,0,0} is two zero units, the last is dropped and one remains.
    value.SetFromBytes(c.bytes);
    EXPECT_EQ(value.type(), Variant::Type::kString);
    EXPECT_EQ(value.string(), c.expected);
    EXPECT_EQ(Variant::FromBytes(c.bytes).string(), c.expected);
  }
  const std::vector<std::uint8_t> wide = {0x2D, 0x4E, 0x61, 0, 0, 0};
  // The units are written back with one zero unit appended, so bytes that already end in a
  // terminator round-trip unchanged. An empty Variant gives just the terminator, and a logical is
  // written as its text.
  EXPECT_EQ(VariantToWideBytes(Variant::FromBytes(wide)), wide);
  EXPECT_EQ(VariantToWideBytes(Variant()), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(VariantToWideBytes(Variant::Logical(false)),
            (std::vector<std::uint8_t>{'F', 0, 'a', 0, 'l', 0, 's', 0, 'e', 0, 0, 0}));
}

TEST(ComTest, ValuesAsText) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ObjectRef engine;
  ASSERT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  struct Case {
    Variant value;
    std::u16string expected;
  };
  // Numbers print with no exponent for these magnitudes and no sign on negative zero, and 1/3
  // keeps sixteen digits. Inner zero units in strings survive, while empty and object values give
  // empty text.
  const Case kCases[] = {
      {Variant::String(std::u16string(u"x\0y", 3)), std::u16string(u"x\0y", 3)},
      {Variant::Number(0), u"0"},
      {Variant::Number(-0.0), u"0"},
      {Variant::Number(3), u"3"},
      {Variant::Number(-2.5), u"-2.5"},
      {Variant::Number(0.1), u"0.1"},
      {Variant::Number(1.0 / 3), u"0.3333333333333333"},
      {Variant::Number(1e6), u"1000000"},
      {Variant::Number(123456789012), u"123456789012"},
      {Variant::Logical(true), u"True"},
      {Variant::Logical(false), u"False"},
      {Variant(), u""},
      {Variant::Object(engine), u""},
  };
  for (const Case& c : kCases) {
    // The kind is streamed as an int so a failure message shows which kind of value went wrong.
    EXPECT_EQ(VariantToText(c.value), c.expected) << static_cast<int>(c.value.type());
  }
  CoUninitialize();
}

TEST(ComTest, FailedReadsGiveEmptyResults) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ObjectRef engine;
  ASSERT_EQ(CreateObject("VBScript.RegExp", engine), S_OK);
  const ObjectRef nothing;
  // An empty reference or an unknown name gives an empty Variant from reads and calls, and false
  // from PutProperty.
  EXPECT_TRUE(GetProperty(nothing, "Pattern").IsEmpty());
  EXPECT_TRUE(CallMethod(nothing, "Execute", {Variant::String(u"a")}).IsEmpty());
  EXPECT_FALSE(PutProperty(nothing, "Pattern", Variant::String(u"a")));
  EXPECT_TRUE(GetProperty(engine, "NoSuchProperty").IsEmpty());
  EXPECT_TRUE(CallMethod(engine, "NoSuchMethod", {Variant::String(u"a")}).IsEmpty());
  EXPECT_FALSE(PutProperty(engine, "NoSuchProperty", Variant::Logical(true)));
  // Names ignore case; a method may be read and a property called, as automation allows.
  EXPECT_TRUE(PutProperty(engine, "pAtTeRn", Variant::String(u"a")));
  EXPECT_EQ(CallMethod(engine, "PATTERN").string(), u"a");
  // With Pattern now a, Test finds a match in cat, so the result reads as true.
  EXPECT_TRUE(GetProperty(engine, "test", {Variant::String(u"cat")}).logical());
  CoUninitialize();
}

}  // namespace
}  // namespace platform
