// Feeds all ten text routines arguments cut from the fuzz input, and checks what must hold for
// any input: the searches agree with a naive model, split pieces join back to the text, and
// every piece cut out stands where the routine says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "tests/web/text_reference.h"
#include "web/text.h"

namespace {

bool IsSuffix(const std::string& whole, const std::string& piece) {
  return piece.size() <= whole.size() &&
         whole.compare(whole.size() - piece.size(), piece.size(), piece) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fold = input.ConsumeBool();
  const int start = input.ConsumeIntegralInRange<int>(-3, 40);
  const std::optional<int> maybe_start =
      input.ConsumeBool() ? std::optional<int>(start) : std::nullopt;
  const std::string what = input.ConsumeRandomLengthString(16);
  const std::string other = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const int first = web::FindText(text, what, start, fold);
  const int last = web::FindTextFromEnd(text, what, maybe_start, fold);
  const std::string replaced = web::ReplaceText(text, what, other, !fold);
  const web::TextList pieces = web::SplitText(text, what);

  if (text.size() <= 1024) {
    const auto all = web::reference::Occurrences(text, what, fold);
    int expected_first = -1;
    int expected_last = -1;
    for (std::size_t c : all) {
      const int p = static_cast<int>(c) + 1;
      if (expected_first == -1 && p >= start) expected_first = p;
      if (!maybe_start || p < *maybe_start) expected_last = p;
    }
    if (what.empty()) {
      const int from = start < 1 ? 1 : start;
      expected_first = from <= static_cast<int>(text.size()) + 1 ? from : -1;
    }
    CHECK(first == expected_first);
    CHECK(last == expected_last);
    std::string expected_replaced;
    std::size_t copied = 0;
    for (std::size_t c : web::reference::WithoutOverlap(all, what.size())) {
      expected_replaced += text.substr(copied, c - copied) + other;
      copied = c + what.size();
    }
    CHECK(replaced == expected_replaced + text.substr(copied));
  }

  // The pieces joined with the separator give the text back.
  if (text.empty()) {
    CHECK(pieces.empty());
  } else {
    std::string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) joined += (k == 0 ? "" : what) + pieces[k];
    CHECK(joined == text);
  }

  const std::string trimmed = web::TrimBlanks(text);
  CHECK(text.find(trimmed) != std::string::npos);
  CHECK(web::TrimBlanks(trimmed) == trimmed);
  const std::string no_blanks = web::RemoveAllBlanks(text);
  CHECK(web::RemoveAllBlanks(trimmed) == no_blanks);
  // Those bytes are never part of a double-byte character. (Removing is not idempotent: taking
  // a blank out from between two A1 bytes makes an ideographic space.)
  CHECK(no_blanks.find_first_of(" \t\r\n") == std::string::npos);

  const std::string between = web::TextBetween(text, what, other, start, fold);
  CHECK(between.empty() || text.find(between) != std::string::npos);
  const std::string after_colon = web::TextAfterColon(text);
  CHECK(after_colon.empty() || text.find(after_colon) != std::string::npos);

  const std::string before = web::TextBefore(text, what, start, fold);
  CHECK(text.compare(0, before.size(), before) == 0);
  if (!before.empty()) CHECK(web::FindText(text, what, start, fold) == int(before.size()) + 1);

  const std::string after = web::TextAfterLast(text, what, maybe_start, fold);
  CHECK(IsSuffix(text, after));
  return 0;
}
