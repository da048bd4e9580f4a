/*
 * Performs the text work of one HTTP request apart from the network: the secure and control-byte
 * tests on the URL, the user agent choice, completing the header lines, and turning raw response
 * headers into a cookie list. The functions keep no state and share only the constants below.
 * ReadRawHeaders writes every casing of "Set-Cookie" in one spelling, so GatherSetCookies, run on
 * its result, finds each such line.
 */
#include "web/http_request_steps.h"

#include <cstddef>

#include "web/text.h"

namespace web::http_steps {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSetCookie = "Set-Cookie";
constexpr std::string_view kSetCookieColon = "Set-Cookie:";

}  // namespace

bool IsSecureUrl(std::string_view url) {
  constexpr std::string_view kHttps = "https";
  if (url.size() < kHttps.size()) return false;
  for (std::size_t i = 0; i < kHttps.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

bool HasControlBytes(std::string_view url) {
  for (const char c : url) {
    // The cast keeps bytes 0x80 and above from counting as negative, so only real control bytes
    // match.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

Text ChooseUserAgent(std::string_view headerText) {
  // FindText reports 1-based positions, -1 for none.
  const int found = FindText(headerText, "User-Agent:", 1, true);
  if (found == -1) return Text(kDefaultUserAgent);
  Text agent = TrimBlanks(TextBetween(headerText, "User-Agent:", kCrLf));
  // An empty value here also covers a name in another case, which TextBetween may not find; the
  // line is then cut out by position.
  if (!agent.empty()) return agent;
  // The line of the first occurrence in any case, to its CRLF or to the end of the text.
  const int line_end = FindText(headerText, kCrLf, found);
  // With "X: 1\r\nuser-agent: Foo", found is 7 and begin is 6; line_end is -1, so the slice runs
  // to the end and yields "Foo".
  const std::size_t begin = static_cast<std::size_t>(found - 1);
  const std::size_t length =
      line_end == -1 ? std::string_view::npos : static_cast<std::size_t>(line_end - found);
  return TextAfterColon(headerText.substr(begin, length));
}

Text CompleteHeaders(std::string_view headerText, std::string_view url,
                     std::string_view cookieText) {
  Text text(headerText);
  // An empty text gets the Accept line without a leading CRLF, so no blank first line is sent.
  if (text.empty()) {
    text = "Accept: */*";
  } else if (FindText(text, "Accept:") == -1) {
    text += "\r\nAccept: */*";
  }
  if (FindText(text, "Referer:") == -1) {
    text += "\r\nReferer: ";
    text += url;
  }
  if (FindText(text, "Accept-Language:") == -1) text += "\r\nAccept-Language: zh-cn";
  if (FindText(text, "Content-Type:") == -1) {
    text += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  if (!cookieText.empty()) {
    text += "\r\nCookie: ";
    text += cookieText;
  }
  return text;
}

Text ReadRawHeaders(std::string_view rawHeaders) {
  // The platform writes a zero-terminated text into the buffer; what follows the zero is not
  // part of it.
  return ReplaceText(rawHeaders.substr(0, rawHeaders.find('\0')), kSetCookie, kSetCookie, false);
}

Text GatherSetCookies(std::string_view rawHeaders) {
  Text gathered;
  for (const Text& line : SplitText(rawHeaders, kCrLf)) {
    if (FindText(line, kSetCookie) == -1) continue;
    if (FindText(line, ";") != -1) {
      gathered += TrimBlanks(TextBetween(line, kSetCookieColon, ";"));
    } else {
      gathered += TrimBlanks(ReplaceText(line, kSetCookieColon, {}, false));
    }
    gathered += "; ";
  }
  // Drops the "; " after the last item; no Set-Cookie line leaves the result empty.
  if (!gathered.empty()) gathered.resize(gathered.size() - 2);
  return gathered;
}

}  // namespace web::http_steps
