// Compiles a pattern cut from the fuzz input with options from it, runs every operation of the
// regular-expression object with positions, and checks what must hold for any input: each match
// and sub-match stands in the subject's Text form where its position says, a clone answers alike,
// and the code-unit map agrees with converting each prefix on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/com.h"
#include "regex/regex_object.h"
#include "regex/subject_text.h"
#include "web/codepage.h"

namespace {

#define CHECK(condition)                                                           \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

constexpr int kMaxMatches = 40;
constexpr int kMaxSubMatches = 6;
constexpr int kMaxClonedMatches = 8;

bool StandsAt(const std::string& form, int position, const std::string& text) {
  return position >= 0 && static_cast<std::size_t>(position) <= form.size() &&
         form.compare(static_cast<std::size_t>(position), text.size(), text) == 0;
}

// Everything the object answers, positions included.
std::string Answers(const regex::RegexObject& object, const std::string& replacement) {
  std::string out = object.PatternText() + '\x01' + object.Replace(replacement) + '\x01' +
                    std::to_string(object.MatchCount()) + '\x01' +
                    std::to_string(object.SubMatchCount());
  const int subs = std::min(object.SubMatchCount(), kMaxSubMatches);
  for (int m = 0; m <= std::min(object.MatchCount(), kMaxClonedMatches) + 1; ++m) {
    int position = 0;
    out += object.MatchText(m, &position) + '@' + std::to_string(position);
    for (int s = 0; s <= subs + 1; ++s) {
      out += object.SubMatchText(m, s, &position) + '@' + std::to_string(position);
    }
  }
  return out;
}

void CheckObject(FuzzedDataProvider& input) {
  const bool case_sensitive = input.ConsumeBool();
  const bool multi_line = input.ConsumeBool();
  const bool global = input.ConsumeBool();
  const bool quote_token = input.ConsumeBool();
  const std::string pattern = input.ConsumeRandomLengthString(64);
  const std::string replacement = input.ConsumeRandomLengthString(16);
  const std::string subject = input.ConsumeRemainingBytesAsString();

  regex::RegexObject object;
  const bool created =
      object.Create(pattern, subject, case_sensitive, multi_line, global, quote_token);
  const std::string form = web::WideToMultiByte(regex::AnsiToWide936(subject));
  const int count = object.MatchCount();
  CHECK(created || count == 0);
  CHECK(count >= 0);

  for (int m = 1; m <= std::min(count, kMaxMatches); ++m) {
    int position = -7;
    const std::string text = object.MatchText(m, &position);
    CHECK(StandsAt(form, position, text));
    const int subs = std::min(object.SubMatchCount(), kMaxSubMatches);
    for (int s = 1; s <= subs; ++s) {
      int sub_position = -7;
      const std::string sub_text = object.SubMatchText(m, s, &sub_position);
      // A sub-match lies at or after its match's start; the first occurrence from there may be
      // an earlier one, but it is never missing.
      CHECK(sub_position >= position);
      CHECK(StandsAt(form, sub_position, sub_text));
    }
  }
  // Beyond the matches: the empty text, found where the search starts.
  int position = -7;
  CHECK(object.MatchText(count + 1, &position).empty());
  CHECK(position == 0);

  const regex::RegexObject clone = object.Clone();
  CHECK(Answers(clone, replacement) == Answers(object, replacement));
}

void CheckMap(FuzzedDataProvider& input) {
  std::u16string units;
  while (input.remaining_bytes() >= 2 && units.size() < 200) {
    units += static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
  }
  const platform::Variant value = platform::Variant::String(units);
  const regex::SubjectText subject(value);
  const std::size_t end = std::min(units.find(u'\0'), units.size());
  CHECK(subject.text() == web::WideToMultiByte(platform::VariantToWideBytes(value)));
  for (std::size_t k = 0; k <= end; ++k) {
    const bool second_half = k > 0 && k < end && units[k - 1] >= 0xD800 && units[k - 1] <= 0xDBFF &&
                             units[k] >= 0xDC00 && units[k] <= 0xDFFF;
    const std::u16string prefix = units.substr(0, second_half ? k - 1 : k);
    const std::size_t expected =
        web::WideToMultiByte(platform::VariantToWideBytes(platform::Variant::String(prefix)))
            .size();
    CHECK(subject.ByteOffset(static_cast<long long>(k)) == expected);
  }
}

// The Text form taken from the bytes a subject was read from, trusted or checked, against the one
// converted back from its units.
void CheckSourceForm(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::string source = bytes.substr(0, bytes.find('\0'));
  platform::Variant value;
  value.SetFromBytes(regex::AnsiToWide936(source));
  const auto shared = std::make_shared<const std::string>(source);
  const regex::SubjectText converted(value);
  const regex::SubjectText checked(value, shared);
  const regex::SubjectText read(value, shared, regex::SubjectText::ReadFrom{});
  CHECK(checked.text() == converted.text());
  CHECK(read.text() == converted.text());
  const long long units = static_cast<long long>(value.string().size());
  for (long long k = 0; k <= units; ++k) {
    CHECK(checked.ByteOffset(k) == converted.ByteOffset(k));
    CHECK(read.ByteOffset(k) == converted.ByteOffset(k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  const int mode = input.ConsumeIntegralInRange<int>(0, 7);
  if (mode == 0) {
    CheckMap(input);
  } else if (mode == 1) {
    CheckSourceForm(input);
  } else {
    CheckObject(input);
  }
  return 0;
}
