// Runs MergeCookies, CookieValue and RemoveRepeats on arbitrary texts and compares each with a
// plain step-by-step version that scans lists, as the operations are defined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "web/cookie_text.h"
#include "web/text.h"

namespace {

web::Text SlowRemoveRepeats(std::string_view text, std::string_view separator) {
  web::TextList kept;
  web::Text result;
  for (const web::Text& part : web::SplitText(text, separator)) {
    if (web::FindInTextList(kept, part) != -1) continue;
    kept.push_back(part);
    result += part;
    result += separator;
  }
  if (!result.empty()) result.resize(result.size() - separator.size());
  return result;
}

web::Text SlowMergeCookies(web::Text& older, web::Text& newer) {
  older = web::RemoveAllBlanks(older);
  newer = web::RemoveAllBlanks(newer);
  web::TextList items = web::SplitText(newer, ";");
  for (const web::Text& item : web::SplitText(older, ";")) {
    if (!web::CookieListHasName(items, web::CookieName(item))) items.push_back(item);
  }
  web::Text joined;
  for (const web::Text& item : items) {
    if (item.size() >= 8 && item.substr(item.size() - 8) == "=deleted") continue;
    joined += item + "; ";
  }
  if (!joined.empty()) joined.resize(joined.size() - 2);
  older = SlowRemoveRepeats(joined, "; ");
  return older;
}

// Takes each occurrence of name "=" in turn and keeps the first with only blanks between it and
// the ";" before it (or the text's start).
web::Text SlowCookieValue(web::Text& cookie_text, std::string_view name, bool value_only) {
  cookie_text = web::TrimBlanks(cookie_text);
  if (cookie_text.empty() || cookie_text.back() != ';') cookie_text += ';';
  const web::Text marker = web::Text(name) + "=";
  for (int at = web::FindText(cookie_text, marker); at != -1;
       at = web::FindText(cookie_text, marker, at + 1)) {
    const int semicolon = web::FindTextFromEnd(cookie_text, ";", at);
    const std::size_t from = semicolon == -1 ? 0 : static_cast<std::size_t>(semicolon);
    if (!web::TrimBlanks(cookie_text.substr(from, static_cast<std::size_t>(at - 1) - from)).empty())
      continue;
    const int value_start = at + static_cast<int>(marker.size());
    const int end = web::FindText(cookie_text, ";", value_start);
    web::Text value;
    if (end != -1)
      value = cookie_text.substr(static_cast<std::size_t>(value_start - 1),
                                 static_cast<std::size_t>(end - value_start));
    if (value_only || value.empty()) return value;
    return marker + value;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The list-scanning versions are quadratic; keep inputs small enough for them.
  if (size == 0 || size > 2048) return 0;
  const bool value_only = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Byte 0x01 parts the input into the older text, the newer text and a cookie name.
  const std::size_t first = input.find('\x01');
  const std::string_view older_in = input.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const std::size_t second = rest.find('\x01');
  const std::string_view newer_in = rest.substr(0, second);
  const std::string_view name =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  web::Text older(older_in), newer(newer_in);
  web::Text slow_older(older_in), slow_newer(newer_in);
  const web::Text merged = web::MergeCookies(older, newer);
  CHECK(merged == SlowMergeCookies(slow_older, slow_newer));
  CHECK(older == merged && slow_older == merged && newer == slow_newer);

  for (const std::string_view text : {older_in, std::string_view(merged)}) {
    web::Text cookie_text(text), slow_cookie_text(text);
    CHECK(web::CookieValue(cookie_text, name, value_only) ==
          SlowCookieValue(slow_cookie_text, name, value_only));
    CHECK(cookie_text == slow_cookie_text);
  }

  for (const std::string_view separator : {"; ", ";", ","}) {
    CHECK(web::RemoveRepeats(input, separator) == SlowRemoveRepeats(input, separator));
  }
  return 0;
}
