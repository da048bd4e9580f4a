// Translation of ECMAScript regular-expression patterns (ES5 with the web-compatibility leniency of
// its Annex B, over UTF-16 code units) into PCRE2 patterns in which every construct has one fixed
// meaning. Pure functions; safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Largest repeat count a quantifier may name; a larger bound refuses the pattern, since clamping it
// would silently change what the pattern matches.
inline constexpr std::uint32_t kMaxRepeatBound = 65535;
// Deepest nesting of groups a pattern may have; deeper ones are refused.
inline constexpr int kMaxGroupNesting = 200;

struct EsPattern {
  std::u16string pcre2;  // for the 16-bit library in non-UTF mode, no options but those below
  std::uint32_t group_count = 0;  // capturing groups, numbered as in the source pattern
  bool has_backreference = false;
};

// Returns the PCRE2 form of `pattern`, to be compiled with PCRE2_MATCH_UNSET_BACKREF |
// PCRE2_NEVER_UTF | PCRE2_NEVER_BACKSLASH_C (plus PCRE2_CASELESS | PCRE2_UCP when `ignore_case`);
// nullopt when the pattern is not valid (a syntax error, a lookbehind, a named group, an inline
// option, a quantifier bound over kMaxRepeatBound, nesting over kMaxGroupNesting, ...).
// The result holds callouts (?C) where a matcher can bound the time a match takes beyond PCRE2's
// match limit: after the leading fixed-width run, in every lookahead, after every repeat and
// backreference but the first.
// Under ignore_case the code units that PCRE2 folds other than ECMAScript's Canonicalize are
// matched through explicit classes; a backreference still compares with PCRE2's folding.
// A quantified lookahead whose minimum is 0 never takes effect (its empty iteration is rejected).
std::optional<EsPattern> TranslateEsPattern(std::u16string_view pattern, bool ignore_case,
                                            bool multiline);

}  // namespace platform
