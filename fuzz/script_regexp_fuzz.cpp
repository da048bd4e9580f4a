// Fuzzes the "VBScript.RegExp" engine through the automation layer: pattern, replacement, subject
// and options come from the input; Execute, Test and Replace run, and what they answer is checked
// against each other (positions inside the subject, values equal to the subject's text there,
// matches in order, Test agreeing with Execute, "$&" replacing the subject by itself, the JIT
// agreeing with the interpreter).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/com.h"
#include "platform/es_regexp.h"

namespace {

using platform::CallMethod;
using platform::GetProperty;
using platform::ObjectRef;
using platform::PutProperty;
using platform::Variant;

// Bytes below 0x80 stand for themselves; the others for code units that matter to the engine:
// line terminators, spaces, case-folding specials, surrogates, NUL.
std::u16string Units(const std::string& bytes) {
  static constexpr char16_t kSpecial[32] = {
      0x0000, 0x000A, 0x000D, 0x2028, 0x2029, 0x00A0, 0x3000, 0xFEFF, 0x212A, 0x017F, 0x00DF,
      0x1E9E, 0x03C3, 0x03C2, 0x03A3, 0x00E9, 0x00C9, 0xD83D, 0xDE00, 0xDC00, 0x4E2D, 0x6587,
      0x1F80, 0x1F88, 0x0130, 0x0131, 0xFFFF, 0x0085, 0x000B, 0x2126, 0x03C9, 0x212B};
  std::u16string units;
  units.reserve(bytes.size());
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    units += value < 0x80 ? static_cast<char16_t>(value) : kSpecial[value & 0x1F];
  }
  return units;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

double Number(const Variant& value) { return platform::VariantToNumber(value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = platform::CoInitialize(nullptr) == platform::S_OK;
  Check(initialised);
  FuzzedDataProvider input(data, size);
  const std::uint8_t options = input.ConsumeIntegral<std::uint8_t>();
  const bool ignore_case = (options & 1) != 0;
  const bool global = (options & 2) != 0;
  const bool multiline = (options & 4) != 0;
  const std::u16string pattern = Units(input.ConsumeRandomLengthString(64));
  const std::u16string replacement = Units(input.ConsumeRandomLengthString(16));
  const std::u16string subject_text = Units(input.ConsumeRemainingBytesAsString());
  const Variant subject = Variant::String(subject_text);

  ObjectRef engine;
  Check(platform::CreateObject("VBScript.RegExp", engine) == platform::S_OK);
  PutProperty(engine, "IgnoreCase", Variant::Logical(ignore_case));
  PutProperty(engine, "Global", Variant::Logical(global));
  PutProperty(engine, "Multiline", Variant::Logical(multiline));
  PutProperty(engine, "Pattern", Variant::String(pattern));

  const auto started = std::chrono::steady_clock::now();
  ObjectRef matches = platform::VariantToObject(CallMethod(engine, "Execute", {subject}));
  // Every call may run up to the engine's time budget; after a slow Execute the other calls
  // would only repeat its work, and together they would outlast the fuzzer's timeout.
  const bool slow = std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200);
  if (slow) return 0;
  double count = -1;
  if (!matches.IsEmpty()) {
    count = Number(GetProperty(matches, "Count"));
    Check(count >= 0 && (global || count <= 1));
    double previous_start = -1;
    double previous_end = 0;
    double groups = -1;
    for (double i = 0; i < count; ++i) {
      ObjectRef match =
          platform::VariantToObject(GetProperty(matches, "Item", {Variant::Number(i)}));
      Check(!match.IsEmpty());
      const Variant value = GetProperty(match, "Value");
      const double first = Number(GetProperty(match, "FirstIndex"));
      const double length = Number(GetProperty(match, "Length"));
      Check(first >= previous_end && first > previous_start);
      Check(first + length <= static_cast<double>(subject_text.size()));
      Check(value.string() ==
            std::u16string_view(subject_text)
                .substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length)));
      previous_start = first;
      previous_end = first + length;
      ObjectRef subs = platform::VariantToObject(GetProperty(match, "SubMatches"));
      const double sub_count = Number(GetProperty(subs, "Count"));
      Check(groups < 0 || sub_count == groups);
      groups = sub_count;
      for (double j = 0; j <= sub_count; ++j) {
        const Variant sub = GetProperty(subs, "Item", {Variant::Number(j)});
        Check(j < sub_count ? sub.type() != Variant::Type::kObject : sub.IsEmpty());
      }
    }
    Check(GetProperty(matches, "Item", {Variant::Number(count)}).IsEmpty());
  }

  const Variant found = CallMethod(engine, "Test", {subject});
  if (!found.IsEmpty() && count >= 0) Check(found.logical() == (count > 0));
  CallMethod(engine, "Replace", {subject, Variant::String(replacement)});
  const Variant same = CallMethod(engine, "Replace", {subject, Variant::String(u"$&")});
  if (!same.IsEmpty()) Check(same.string() == subject_text);

  if (count >= 0) {
    auto interpreter = platform::EsRegexp::Compile(pattern, ignore_case, multiline, false);
    auto jit = platform::EsRegexp::Compile(pattern, ignore_case, multiline, true);
    Check(interpreter != nullptr && jit != nullptr);
    std::vector<std::uint32_t> by_interpreter, by_jit;
    if (interpreter->FindAll(subject_text, global, by_interpreter) &&
        jit->FindAll(subject_text, global, by_jit)) {
      Check(by_interpreter == by_jit);
    }
  }
  return 0;
}
