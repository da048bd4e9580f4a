/*
 * Table-driven tests of the cookie text helpers: merging an older and a newer cookie list, reading
 * one item by name, taking an item's name, looking up names and texts in lists, and dropping
 * repeated parts. Each row gives inputs and expected result, and for helpers that take text by
 * reference also the text they leave behind, so a change in how a helper rewrites its arguments
 * fails here too.
 */
#include "web/cookie_text.h"

#include <string>

#include <gtest/gtest.h>

namespace web {
namespace {

// The newer items come first, then the older items whose names the newer text lacks. Names are
// compared case sensitively (SID and sid both stay), and only the exact value "deleted" drops an
// item. Blanks inside items are removed, as "q=hello world" becoming "q=helloworld" shows.
TEST(MergeCookiesTest, Table) {
  struct Case {
    std::string older;
    std::string newer;
    std::string merged;  // also the older variable afterwards
    std::string newer_afterwards;
  };
  const Case kCases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3;c=4"},
      {"a=1;b=2", "b=deleted", "a=1", "b=deleted"},
      {"b=deleted;c=3", "a=1", "a=1; c=3", "a=1"},
      {"a=deleted;a=1", "c=3", "c=3", "c=3"},
      {"x=1;x=2", "y=3", "y=3; x=1", "y=3"},
      {"a=1;b=2", "a=1;a=1;a=2", "a=1; a=2; b=2", "a=1;a=1;a=2"},
      {"SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
      {"a=1", "a=DELETED", "a=DELETED", "a=DELETED"},
      {"a=1", "a=deleted;a=2", "a=2", "a=deleted;a=2"},
      {"x=1", "=deleted", "x=1", "=deleted"},
      {"flag;a=1", "a=2", "a=2; flag", "a=2"},
      {"flag=1", "flag", "flag", "flag"},
      {"q=hello world", "r = 1", "r=1; q=helloworld", "r=1"},
      {"a=1;\tb=2\r\n",
       "\xA1\xA1"
       "c=3",
       "c=3; a=1; b=2", "c=3"},
      {"", "", "", ""},
      {"   ", "  ", "", ""},
      {"", "a=1", "a=1", "a=1"},
      // Empty parts are items with the empty name and stay as empty parts.
      {"a=1;", "", "a=1; ", ""},
      {"a=1;;b=2", "c=3", "c=3; a=1; ; b=2", "c=3"},
      {";", ";", "", ";"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("older '" + c.older + "' newer '" + c.newer + "'");
    // Copies, because MergeCookies rewrites both arguments: the older one becomes the merged text
    // and the newer one loses the blanks after its separators.
    Text older = c.older;
    Text newer = c.newer;
    EXPECT_EQ(MergeCookies(older, newer), c.merged);
    EXPECT_EQ(older, c.merged);
    EXPECT_EQ(newer, c.newer_afterwards);
  }
}

// CookieValue returns the first item whose name starts an item exactly, either whole or as its
// value alone. It leaves the text trimmed and ending in ";", and trailing blanks inside an item
// stay, as "a=1 " shows.
TEST(CookieValueTest, Table) {
  struct Case {
    std::string cookie_text;
    std::string name;
    bool value_only;
    std::string value;
    std::string text_afterwards;
  };
  const Case kCases[] = {
      {"a=1; b=2", "b", false, "b=2", "a=1; b=2;"},
      {"a=1; b=2", "b", true, "2", "a=1; b=2;"},
      {"a=1; b=2;", "a", false, "a=1", "a=1; b=2;"},
      {"  a=1  ", "a", false, "a=1", "a=1;"},
      {"\t\xA1\xA1"
       "a=1\r\n",
       "a", false, "a=1", "a=1;"},
      {"a=1; b=", "b", false, "", "a=1; b=;"},
      {"a=1", "A", false, "", "a=1;"},
      {"a=1 ; b=2", "a", false, "a=1 ", "a=1 ; b=2;"},
      {"a=x=y; b=2", "a", false, "a=x=y", "a=x=y; b=2;"},
      {"", "a", false, "", ";"},
      {"a=1; a=2", "a", false, "a=1", "a=1; a=2;"},
      {"a=1; b=2", "a ", false, "", "a=1; b=2;"},  // the name is not trimmed
      // The name counts only where it begins an item.
      {"sid=5; id=7", "id", false, "id=7", "sid=5; id=7;"},
      {"sid=5; id=7", "id", true, "7", "sid=5; id=7;"},
      {"sid=5", "id", false, "", "sid=5;"},
      {"x=id=3; id=7", "id", false, "id=7", "x=id=3; id=7;"},
      {"a=1;id=7", "id", false, "id=7", "a=1;id=7;"},
      {"a=1;\t\xA1\xA1id=7", "id", false, "id=7", "a=1;\t\xA1\xA1id=7;"},
      {"=x; a=1", "", false, "=x", "=x; a=1;"},
      {"a=1;  x=2", " x", false, " x=2", "a=1;  x=2;"},  // a name may begin with a blank
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("text '" + c.cookie_text + "' name '" + c.name + "'");
    Text cookie_text = c.cookie_text;
    // A missing name and an item with an empty value, such as "b=", both give the empty string, so
    // the result alone cannot tell them apart.
    EXPECT_EQ(CookieValue(cookie_text, c.name, c.value_only), c.value);
    EXPECT_EQ(cookie_text, c.text_afterwards);
  }
}

// The name is the text before the first "=", with the blanks around it trimmed, and an item
// without "=" is all name.
TEST(CookieNameTest, Table) {
  struct Case {
    std::string item;
    std::string name;
  };
  const Case kCases[] = {
      {" a =1", "a"},
      {"flag", "flag"},
      {"=x", ""},
      {"a=b=c", "a"},
      {"", ""},
      {" flag ", "flag"},
      {"\xA1\xA1"
       "a\t=1",
       "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(CookieName(c.item), c.name);
  }
}

// Each item's trimmed name is compared exactly, so " a" misses " a =1", whose name is "a", while
// "=x" answers for the empty name. An empty list holds no name at all.
TEST(CookieListHasNameTest, Table) {
  const TextList items = {" a =1", "flag", "b=2", "=x"};
  struct Case {
    TextList items;
    std::string name;
    bool has;
  };
  const Case kCases[] = {
      {items, "a", true},  {items, "flag", true}, {items, "", true}, {items, " a", false},
      {items, "A", false}, {items, "2", false},   {{}, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.name + "'");
    EXPECT_EQ(CookieListHasName(c.items, c.name), c.has);
  }
}

// The text is cut only at the whole separator. Each part keeps its first occurrence in order, and
// the comparison is case sensitive.
TEST(RemoveRepeatsTest, Table) {
  struct Case {
    std::string text;
    std::string separator;
    std::string result;
  };
  const Case kCases[] = {
      {"a; b; a; c; b", "; ", "a; b; c"},
      {"A; a", "; ", "A; a"},
      {"a,a,b", ",", "a,b"},
      {"a; b;a; b", "; ", "a; b;a; b"},  // only the whole separator cuts
      {"abc", ";", "abc"},
      {"", ";", ""},
      {"a;;a;", ";", "a;"},  // the empty part is kept once
      {"x\r\nx\r\ny", "\r\n", "x\r\ny"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "' by '" + c.separator + "'");
    EXPECT_EQ(RemoveRepeats(c.text, c.separator), c.result);
  }
}

// Expected indexes are one-based with -1 for no match, and the first of repeated texts wins.
TEST(FindInTextListTest, Table) {
  const TextList items = {"a", "b", "a", ""};
  struct Case {
    TextList items;
    std::string text;
    int index;
  };
  const Case kCases[] = {
      {items, "a", 1},  {items, "b", 2}, {items, "", 4}, {items, "c", -1},
      {items, "A", -1}, {{}, "a", -1},   {{}, "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(FindInTextList(c.items, c.text), c.index);
  }
}

}  // namespace
}  // namespace web
