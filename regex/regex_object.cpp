// Every read and call on the engine goes by name through the automation layer and is not
// examined: a failed one gives an empty reference, the empty value, "" or 0, and the operation
// goes on with it. The subject's Text form and its code-unit map depend on the subject alone, so
// they are built once after each Create, at the first position asked for, and shared with clones.
// Create keeps the caller's subject bytes for that: they are usually the Text form already, and
// then a match's or sub-match's text, which the engine hands out as part of the subject's string,
// is the same part of those bytes, so it is taken from there instead of being converted.
#include "regex/regex_object.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/win_types.h"
#include "regex/subject_text.h"
#include "web/codepage.h"
#include "web/text.h"

namespace regex {
namespace {

using platform::ObjectRef;
using platform::Variant;

// "#引号": a number sign and the two characters 引号 in code page 936.
constexpr std::string_view kQuoteToken = "#\xD2\xFD\xBA\xC5";

// A Text as the engine receives it: the UTF-16 string of the text read in code page 936.
Variant TextValue(std::string_view text) {
  return Variant::FromBytes(web::MultiByteToWide(text, 936));
}

// Values read from the engine are mostly strings: their units are read where the value holds
// them, with no copy of the string first; other kinds go through the layer's text for them.

// The units of the layer's text for `value`: its string where it holds one, else VariantToText's,
// kept in `converted`.
std::u16string_view TextUnits(const Variant& value, std::u16string& converted) {
  if (value.type() == Variant::Type::kString) return value.string();
  converted = platform::VariantToText(value);
  return converted;
}

// `units` in the system code page; "" when the platform refuses them.
web::Text UnitsToText(std::u16string_view units) {
  if (units.empty() || units.size() > INT_MAX) return {};
  const int length = static_cast<int>(units.size());
  // A short string is converted once, into room for its longest result (two bytes a unit).
  constexpr int kShortUnits = 256;
  if (length <= kShortUnits) {
    char buffer[2 * kShortUnits];
    const int size = platform::WideCharToMultiByte(platform::CP_ACP, 0, units.data(), length,
                                                   buffer, 2 * length, nullptr, nullptr);
    if (size > 0) return web::Text(buffer, static_cast<std::size_t>(size));
    if (platform::GetLastError() != platform::ERROR_INSUFFICIENT_BUFFER) return {};
  }
  const int size = platform::WideCharToMultiByte(platform::CP_ACP, 0, units.data(), length, nullptr,
                                                 0, nullptr, nullptr);
  if (size <= 0) return {};
  web::Text text(static_cast<std::size_t>(size), '\0');
  if (platform::WideCharToMultiByte(platform::CP_ACP, 0, units.data(), length, text.data(), size,
                                    nullptr, nullptr) != size) {
    return {};
  }
  return text;
}

// The layer's value-to-text conversion: the value's whole string in the system code page.
web::Text ValueToText(const Variant& value) {
  std::u16string converted;
  return UnitsToText(TextUnits(value, converted));
}

// `units` up to their first zero unit, four units at a time.
std::u16string_view UpToZeroUnit(std::u16string_view units) {
  constexpr std::uint64_t kLow = 0x0001000100010001ULL;
  constexpr std::uint64_t kHigh = 0x8000800080008000ULL;
  std::size_t k = 0;
  for (; k + 4 <= units.size(); k += 4) {
    std::uint64_t x;
    std::memcpy(&x, units.data() + k, sizeof x);
    if (((x - kLow) & ~x & kHigh) != 0) break;  // a 16-bit lane is zero
  }
  while (k < units.size() && units[k] != u'\0') ++k;
  return units.substr(0, k);
}

// A value taken as Wide text (the units of VariantToText(value) and a zero unit) and converted by
// WideToMultiByte with the system code page, which reads the units up to the first zero unit.
web::Text WideValueToText(const Variant& value) {
  std::u16string converted;
  const std::u16string_view units = TextUnits(value, converted);
  return UnitsToText(UpToZeroUnit(units));
}

// A number read from the engine, truncated toward zero to an int (NaN gives 0).
int Truncate(double number) {
  if (std::isnan(number)) return 0;
  if (number >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (number <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(number);
}

int ReadCount(const ObjectRef& collection) {
  return Truncate(platform::VariantToNumber(platform::GetProperty(collection, "Count")));
}

// The collection's `Item` for a 1-based number (the engine counts from 0).
Variant ReadItem(const ObjectRef& collection, int number) {
  return platform::GetProperty(collection, "Item", {Variant::Number(number - 1.0)});
}

// `text` up to its first zero byte: what the platform reads of a terminated string.
web::Text UpToZero(std::string_view text) {
  return web::Text(text.substr(0, std::min(text.find('\0'), text.size())));
}

// The UTF-16 units of a text that holds no zero byte, read in code page 936 up to and including
// its terminating zero; `count` 0 when the platform answers 0 units. No byte becomes more than one
// unit, so room for one unit a byte and the zero unit takes every result, and a text whose room an
// int can count needs no size query.
struct Units936 {
  std::shared_ptr<char16_t[]> units;
  std::size_t count = 0;  // the zero unit included
};

Units936 TerminatedTo936Units(const std::string& terminated) {
  const char* text = terminated.c_str();
  Units936 result;
  int n;
  if (terminated.size() < INT_MAX) {
    const int room = static_cast<int>(terminated.size()) + 1;
    result.units = std::make_shared_for_overwrite<char16_t[]>(static_cast<std::size_t>(room));
    n = platform::MultiByteToWideChar(936, 0, text, -1, result.units.get(), room);
  } else {
    n = platform::MultiByteToWideChar(936, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    result.units = std::make_shared_for_overwrite<char16_t[]>(static_cast<std::size_t>(n));
    if (platform::MultiByteToWideChar(936, 0, text, -1, result.units.get(), n) != n) return {};
  }
  if (n <= 0) return {};
  result.count = static_cast<std::size_t>(n);
  return result;
}

// A number that no other thread of the process has; a thread id may be reused by a later thread.
std::uint64_t ThreadSerial() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
  return serial;
}

}  // namespace

RegexObject::RegexObject() { Init(); }

RegexObject::RegexObject(const RegexObject& other)
    : engine_(other.engine_),
      matches_(other.matches_),
      subject_(other.subject_),
      subject_source_(other.subject_source_),
      subject_text_(other.subject_text_) {
  Init();
}

RegexObject& RegexObject::operator=(const RegexObject& other) {
  if (this == &other) return *this;
  engine_ = other.engine_;
  matches_ = other.matches_;
  subject_ = other.subject_;
  subject_source_ = other.subject_source_;
  subject_text_ = other.subject_text_;
  return *this;
}

RegexObject::~RegexObject() { Finalize(); }

void RegexObject::Init() {
  com_thread_ = ThreadSerial();
  const platform::HRESULT result = platform::CoInitialize(nullptr);
  com_initialised_ = result == platform::S_OK || result == platform::S_FALSE;
}

void RegexObject::Finalize() {
  engine_.Release();
  matches_.Release();
  subject_.Clear();
  subject_source_.reset();
  subject_text_.reset();
  // COM is ended only where it was begun: a failed initialisation asks for no CoUninitialize,
  // and another thread's count is not this object's to change.
  if (com_initialised_ && ThreadSerial() == com_thread_) platform::CoUninitialize();
  com_initialised_ = false;
}

RegexObject RegexObject::Clone() const { return RegexObject(*this); }

bool RegexObject::Create(std::string_view pattern, std::string_view subject, bool caseSensitive,
                         bool multiLine, bool global, bool quoteToken) {
  // 1. Options.
  const bool ignore_case = !caseSensitive;
  // 2. Nothing of an earlier call remains.
  engine_.Release();
  matches_.Release();
  // 3. A new engine: no option carries over.
  platform::CreateObject("VBScript.RegExp", engine_);
  // 4.
  platform::PutProperty(engine_, "IgnoreCase", Variant::Logical(ignore_case));
  platform::PutProperty(engine_, "Multiline", Variant::Logical(multiLine));
  platform::PutProperty(engine_, "Global", Variant::Logical(global));
  // 5. The caller's pattern keeps its value.
  const web::Text engine_pattern =
      quoteToken ? web::ReplaceText(pattern, kQuoteToken, "\"", true) : web::Text(pattern);
  // 6.
  platform::PutProperty(engine_, "Pattern", TextValue(engine_pattern));
  // 7.
  auto source = std::make_shared<const web::Text>(UpToZero(subject));
  // The value set from AnsiToWide936's bytes holds their units but the final zero unit; they are
  // handed over as they are, rather than copied into bytes and back for a subject of megabytes.
  Units936 wide = TerminatedTo936Units(*source);
  subject_ = wide.count == 0 ? Variant::FromBytes({})
                             : Variant::Shared(std::move(wide.units), wide.count - 1);
  subject_source_ = std::move(source);
  subject_text_.reset();
  // 8.
  matches_ = platform::VariantToObject(platform::CallMethod(engine_, "Execute", {subject_}));
  // 9.
  return !matches_.IsEmpty();
}

void RegexObject::Nothing() const {}

web::Text RegexObject::PatternText() const {
  if (engine_.IsEmpty()) return {};
  return ValueToText(platform::GetProperty(engine_, "Pattern"));
}

web::Text RegexObject::Replace(std::string_view replacement) const {
  return ValueToText(platform::CallMethod(engine_, "Replace", {subject_, TextValue(replacement)}));
}

int RegexObject::MatchCount() const { return ReadCount(matches_); }

web::Text RegexObject::MatchText(int matchNumber, int* position) const {
  const ObjectRef match = platform::VariantToObject(ReadItem(matches_, matchNumber));
  const Variant value = platform::GetProperty(match, "Value");
  const std::optional<std::string_view> part = SubjectPart(value, position != nullptr);
  web::Text text = part ? web::Text(*part) : WideValueToText(value);
  if (position != nullptr) *position = FindPosition(match, part ? *part : text);
  return text;
}

web::Text RegexObject::SubMatchText(int matchNumber, int subMatchNumber, int* position) const {
  const ObjectRef match = platform::VariantToObject(ReadItem(matches_, matchNumber));
  const ObjectRef sub_matches =
      platform::VariantToObject(platform::GetProperty(match, "SubMatches"));
  const Variant value = ReadItem(sub_matches, subMatchNumber);
  const std::optional<std::string_view> part = SubjectPart(value, position != nullptr);
  web::Text text = part ? web::Text(*part) : ValueToText(value);
  // The engine gives a sub-match no position of its own: search from its match's start.
  if (position != nullptr) *position = FindPosition(match, part ? *part : text);
  return text;
}

int RegexObject::SubMatchCount() const {
  ObjectRef first = platform::VariantToObject(ReadItem(matches_, 1));
  ObjectRef sub_matches = platform::VariantToObject(platform::GetProperty(first, "SubMatches"));
  first.Release();
  return ReadCount(sub_matches);
}

int RegexObject::FindPosition(const ObjectRef& match, std::string_view found) const {
  const SubjectText& subject = SubjectTextForm();
  // A missing match reads FirstIndex 0, and so searches from the first byte.
  const int first_index =
      Truncate(platform::VariantToNumber(platform::GetProperty(match, "FirstIndex")));
  const std::size_t offset = subject.ByteOffset(first_index);
  if (offset >= static_cast<std::size_t>(INT_MAX)) return -2;  // beyond what a position can say
  // IgnoreCase reads back as a logical, whose text "True" or "False" is never "0": the search is
  // always case-sensitive, and a logical needs no conversion to tell.
  const Variant ignore_case = platform::GetProperty(engine_, "IgnoreCase");
  const bool case_insensitive =
      ignore_case.type() != Variant::Type::kLogical && WideValueToText(ignore_case) == "0";
  // `offset` begins a character of the Text form, so the characters from there on do not depend
  // on the bytes before it: searching the rest finds what searching from `offset` would, without
  // looking back over a long run of double-byte characters to find where characters begin.
  const std::string_view rest = std::string_view(subject.text()).substr(offset);
  // A match's own text stands at its start, which begins a character: found there at once, and
  // without comparing when `found` is that very part of the Text form.
  const bool at_start =
      (found.data() == rest.data() && found.size() <= rest.size()) || rest.starts_with(found);
  const int found_at = at_start ? 1 : web::FindText(rest, found, 1, case_insensitive);
  if (found_at == -1) return -2;
  const std::size_t position = offset + static_cast<std::size_t>(found_at - 1);
  return position >= static_cast<std::size_t>(INT_MAX) ? -2 : static_cast<int>(position);
}

std::optional<std::string_view> RegexObject::SubjectPart(const Variant& value,
                                                         bool build_form) const {
  if (value.type() != Variant::Type::kString) return std::nullopt;
  const SubjectText* form = build_form ? &SubjectTextForm() : subject_text_.get();
  return form != nullptr ? form->PartText(value.string()) : std::nullopt;
}

const SubjectText& RegexObject::SubjectTextForm() const {
  if (subject_text_ == nullptr) {
    subject_text_ = std::make_shared<const SubjectText>(subject_, std::move(subject_source_),
                                                        SubjectText::ReadFrom{});
    subject_source_.reset();
  }
  return *subject_text_;
}

web::Bytes AnsiToWide936(std::string_view text) {
  const Units936 wide = TerminatedTo936Units(UpToZero(text));
  web::Bytes bytes(wide.count * 2);
  for (std::size_t k = 0; k < wide.count; ++k) {
    bytes[2 * k] = static_cast<std::uint8_t>(wide.units[k] & 0xFF);
    bytes[2 * k + 1] = static_cast<std::uint8_t>(wide.units[k] >> 8);
  }
  return bytes;
}

}  // namespace regex
