// The scripting regular-expression engine registered as "VBScript.RegExp", reached through the
// automation layer (platform/com.h) by name. Thread-safety: an engine object and the collections
// it returns are used by one thread at a time; the results of one Execute never change.
//
// Engine object: properties Pattern (string, ""), IgnoreCase, Global, Multiline (logicals, False);
//   methods Execute(subject) -> match collection, Replace(subject, replacement) -> string,
//   Test(subject) -> logical. A pattern that does not compile fails Execute, Replace and Test
//   (the empty result); so does matching that hits PCRE2's backtracking limits or takes longer
//   than 2 seconds (a catastrophic pattern on a long subject). The pattern is compiled once per
//   change of Pattern, IgnoreCase or Multiline and then reused.
// Match collection: Count, Item(index). Match: Value, FirstIndex, Length, SubMatches.
// Sub-match collection: Count, Item(index): the group's text, the empty value when the group did
//   not take part. Indexes are 0-based numbers; one out of range fails the read.
// Positions and lengths count UTF-16 code units; subjects may hold NUL and unpaired surrogates.
//
// Semantics: ECMAScript regular expressions (ES5 with Annex B) over code units, with these choices:
// - Captures inside a repeated group keep the value of the last iteration that set them.
// - An iteration of a quantified group that matches the empty string ends the loop and keeps its
//   captures: (a*)* on "b" matches "" with the sub-match "" (not the empty value).
// - A quantifier bound over 65535 ({70000}, {0,70000}) refuses the pattern rather than clamp it.
// - Under IgnoreCase a backreference compares with PCRE2's case folding, which also pairs a few
//   characters ECMAScript keeps apart (U+212A KELVIN SIGN with k, U+017F with s).
#pragma once

#include "platform/com.h"

namespace platform {

// Makes a new engine object, the class behind "VBScript.RegExp" (see CreateObject).
ObjectRef CreateScriptRegExp();

}  // namespace platform
