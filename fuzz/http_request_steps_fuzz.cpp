// Runs the text steps of a request (user agent, header completion, raw-header reading, Set-Cookie
// gathering) on arbitrary header and response texts and checks what each promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "web/http_request_steps.h"
#include "web/text.h"

namespace {

namespace steps = web::http_steps;

// Splits off the text before the first byte 0x01; `rest` keeps what follows it.
std::string_view Part(std::string_view& rest) {
  const std::size_t end = rest.find('\x01');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

// The number of "\r\n" lines of `headers` that GatherSetCookies takes an item from.
std::size_t SetCookieLines(std::string_view headers) {
  std::size_t count = 0;
  for (const web::Text& line : web::SplitText(headers, "\r\n")) {
    if (web::FindText(line, "Set-Cookie") != -1) ++count;
  }
  return count;
}

void CheckUserAgent(std::string_view header_text) {
  const web::Text agent = steps::ChooseUserAgent(header_text);
  if (web::FindText(header_text, "User-Agent:", 1, true) == -1) {
    CHECK(agent == steps::kDefaultUserAgent);
    return;
  }
  // A trimmed piece of one line of the header text.
  CHECK(header_text.find(agent) != std::string_view::npos);
  CHECK(agent.find("\r\n") == std::string::npos);
  CHECK(web::TrimBlanks(agent) == agent);
}

void CheckCompletion(std::string_view header_text, std::string_view url,
                     std::string_view cookie_text) {
  const web::Text completed = steps::CompleteHeaders(header_text, url, cookie_text);
  CHECK(completed.starts_with(header_text));
  for (const char* name : {"Accept:", "Referer:", "Accept-Language:", "Content-Type:"}) {
    CHECK(web::FindText(completed, name) != -1);
  }
  if (!cookie_text.empty()) CHECK(completed.ends_with("\r\nCookie: " + std::string(cookie_text)));
  // Once complete, a text gets nothing more.
  CHECK(steps::CompleteHeaders(completed, url, {}) == completed);
}

void CheckGathering(std::string_view first, std::string_view second) {
  const web::Text a = steps::ReadRawHeaders(first);
  const web::Text b = steps::ReadRawHeaders(second);
  CHECK(a.find('\0') == std::string::npos && a.size() <= first.size());
  CHECK(steps::ReadRawHeaders(a) == a);
  // Every spelling of the name has become "Set-Cookie".
  for (int at = web::FindText(a, "Set-Cookie", 1, true); at != -1;
       at = web::FindText(a, "Set-Cookie", at + 1, true)) {
    CHECK(a.compare(static_cast<std::size_t>(at - 1), 10, "Set-Cookie") == 0);
  }
  // Lines are taken one by one: the items of two texts joined by a line break are the items of
  // each, joined by "; ".
  const web::Text gathered_a = steps::GatherSetCookies(a);
  const web::Text gathered_b = steps::GatherSetCookies(b);
  const std::size_t lines_a = SetCookieLines(a);
  const std::size_t lines_b = SetCookieLines(b);
  if (lines_a == 0) CHECK(gathered_a.empty());
  web::Text expected = gathered_a;
  if (lines_a > 0 && lines_b > 0) expected += "; ";
  expected += gathered_b;
  CHECK(steps::GatherSetCookies(a + "\r\n" + b) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  // Byte 0x01 parts the input into a header text, a URL, a cookie text and two response heads.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view header_text = Part(rest);
  const std::string_view url = Part(rest);
  const std::string_view cookie_text = Part(rest);
  const std::string_view first = Part(rest);
  const std::string_view second = rest;

  CheckUserAgent(header_text);
  CheckCompletion(header_text, url, cookie_text);
  CheckGathering(first, second);
  CHECK(steps::IsSecureUrl(url) == (web::FindText(url.substr(0, 5), "https", 1, true) == 1));
  CHECK(steps::HasControlBytes(url) ==
        (url.find_first_of(std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"
                                            "\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                                            "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                                            32)) != std::string_view::npos));
  return 0;
}
