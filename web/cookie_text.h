// Cookie texts: items "name=value" separated by ";". Merges a newer cookie text into an older
// one and picks one cookie out of a text by its name. Stateless; any thread.
#pragma once

#include <string_view>

#include "web/types.h"

namespace web {

// Returns the newer items, then the older items whose name no earlier item carries, joined by
// "; ", without items ending in "=deleted" and without byte-for-byte repeats. Both variables
// lose every blank; `older` also receives the merged text. Runs in time linear in the items.
Text MergeCookies(Text& older, Text& newer);

// Returns "name=value" (the value alone with `valueOnly`), "" when the cookie is absent or its
// value is empty. `cookieText` is trimmed and gets a closing ";" when it lacks one. The name
// counts only where it begins an item (text start, or after ";" and blanks), so asking for 'id'
// never gives the value of 'sid'; it matches byte for byte, untrimmed.
Text CookieValue(Text& cookieText, std::string_view name, bool valueOnly = false);

// Returns the item's text before its first "=" (the whole item without one), trimmed.
Text CookieName(std::string_view item);

// Returns true when the CookieName of some item equals `name` byte for byte.
bool CookieListHasName(const TextList& items, std::string_view name);

// Returns `text` with every part between separators kept once, at its first place, joined by
// `separator`. Parts compare byte for byte. Runs in time linear in the parts.
Text RemoveRepeats(std::string_view text, std::string_view separator);

// Returns the 1-based index of the first item equal to `text` byte for byte; -1 when none is.
int FindInTextList(const TextList& items, std::string_view text);

}  // namespace web
