#include "web/cookie_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "web/text.h"

namespace web {
namespace {

constexpr std::string_view kDeletedSuffix = "=deleted";

// A server's deletion of a cookie: the item ends in exactly "=deleted".
bool IsDeletionMarker(std::string_view item) { return item.ends_with(kDeletedSuffix); }

// The length of the blank (space, tab, CR, LF or the ideographic space A1 A1, as TrimBlanks
// reads them) at the start of `text`, 0 when it begins with something else. `text` begins on a
// character boundary.
std::size_t BlankLength(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text.front();
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
  return text.starts_with("\xA1\xA1") ? 2 : 0;
}

// Returns the offset in `text` of `marker` where it begins an item that starts at `item_start`:
// there, or after any of the blanks that follow (a name may begin with a blank); npos if not.
std::size_t MarkerAtItemStart(std::string_view text, std::size_t item_start,
                              std::string_view marker) {
  std::size_t at = item_start;
  while (true) {
    if (text.substr(at).starts_with(marker)) return at;
    const std::size_t blank = BlankLength(text.substr(at));
    if (blank == 0) return std::string_view::npos;
    at += blank;
  }
}

}  // namespace

Text MergeCookies(Text& older, Text& newer) {
  older = RemoveAllBlanks(older);
  newer = RemoveAllBlanks(newer);
  // The newer items first; an older item joins only when no item before it carries its name.
  // The set holds the names of the working list, so the test stays constant time.
  TextList items = SplitText(newer, ";");
  const TextList older_items = SplitText(older, ";");
  std::unordered_set<Text> names;
  names.reserve(items.size() + older_items.size());
  for (const Text& item : items) names.insert(CookieName(item));
  for (const Text& item : older_items) {
    if (names.insert(CookieName(item)).second) items.push_back(item);
  }
  Text joined;
  joined.reserve(older.size() + newer.size() + 2 * items.size());
  for (const Text& item : items) {
    if (IsDeletionMarker(item)) continue;
    joined += item;
    joined += "; ";
  }
  if (!joined.empty()) joined.resize(joined.size() - 2);
  older = RemoveRepeats(joined, "; ");
  return older;
}

Text CookieValue(Text& cookieText, std::string_view name, bool valueOnly) {
  cookieText = TrimBlanks(cookieText);
  if (cookieText.empty() || cookieText.back() != ';') cookieText += ';';
  const std::string_view text = cookieText;
  const Text marker = Text(name) + "=";
  // Only an item's beginning counts, so 'id' is not found inside 'sid=5' or a value.
  Text value;
  std::size_t item_start = 0;
  for (const Text& item : SplitText(text, ";")) {
    const std::size_t at = MarkerAtItemStart(text, item_start, marker);
    if (at != std::string_view::npos) {
      const std::size_t value_start = at + marker.size();
      const int end = FindText(text, ";", static_cast<int>(value_start) + 1);
      if (end != -1) {
        value = text.substr(value_start, static_cast<std::size_t>(end - 1) - value_start);
      }
      break;
    }
    item_start += item.size() + 1;
  }
  if (valueOnly || value.empty()) return value;
  return marker + value;
}

Text CookieName(std::string_view item) {
  const int equals = FindText(item, "=");
  if (equals != -1) item = item.substr(0, static_cast<std::size_t>(equals - 1));
  return TrimBlanks(item);
}

bool CookieListHasName(const TextList& items, std::string_view name) {
  return std::any_of(items.begin(), items.end(),
                     [name](const Text& item) { return CookieName(item) == name; });
}

Text RemoveRepeats(std::string_view text, std::string_view separator) {
  const TextList parts = SplitText(text, separator);
  // Views into `parts`, which stays unchanged while the set lives.
  std::unordered_set<std::string_view> kept;
  kept.reserve(parts.size());
  Text result;
  result.reserve(text.size());
  for (const Text& part : parts) {
    if (!kept.insert(part).second) continue;
    result += part;
    result += separator;
  }
  if (!result.empty()) result.resize(result.size() - separator.size());
  return result;
}

int FindInTextList(const TextList& items, std::string_view text) {
  const auto found = std::find(items.begin(), items.end(), text);
  if (found == items.end()) return -1;
  return static_cast<int>(found - items.begin()) + 1;
}

}  // namespace web
