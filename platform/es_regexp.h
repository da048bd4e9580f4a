// A compiled ECMAScript-style regular expression over UTF-16 code units on PCRE2's 16-bit library:
// the global matching loop, the test and the replacement of the scripting engine.
// One EsRegexp is used by one thread at a time (it reuses its match data); distinct ones are
// independent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A group that did not take part in a match, in the offsets FindAll gives.
inline constexpr std::uint32_t kUnsetOffset = 0xFFFFFFFF;

class EsRegexp {
 public:
  ~EsRegexp();
  EsRegexp(const EsRegexp&) = delete;
  EsRegexp& operator=(const EsRegexp&) = delete;

  // Compiles `pattern` (see TranslateEsPattern) once; nullptr when it is refused or PCRE2 cannot
  // compile it. Matching goes through the JIT when it compiles, unless `use_jit` is false or the
  // pattern has a backreference under ignore_case (the interpreter folds those correctly).
  static std::unique_ptr<EsRegexp> Compile(std::u16string_view pattern, bool ignore_case,
                                           bool multiline, bool use_jit = true);

  // The number of capturing groups.
  std::uint32_t group_count() const { return group_count_; }

  // Replaces `offsets` by the matches of the global loop (only the first when !global): per match
  // 2 * (group_count() + 1) code-unit offsets, start and end of the match and of each group, with
  // kUnsetOffset for a group that did not take part. False when matching hit a limit (PCRE2's
  // match, depth or heap limit, or 2 seconds for the call) or the subject is longer than 2^32 - 2
  // code units.
  bool FindAll(std::u16string_view subject, bool global, std::vector<std::uint32_t>& offsets);
  // Whether the pattern matches anywhere in `subject`; nullopt when matching hit a limit.
  std::optional<bool> Test(std::u16string_view subject);
  // `subject` with the matches of the global loop (only the first when !global) replaced by
  // `replacement` after expanding $$ $& $` $' $n $nn; nullopt when matching hit a limit.
  std::optional<std::u16string> Replace(std::u16string_view subject,
                                        std::u16string_view replacement, bool global);

 private:
  struct Pcre2;
  EsRegexp(std::unique_ptr<Pcre2> pcre2, std::uint32_t group_count);
  enum class Found { kMatch, kNoMatch, kError };
  // Starts the time budget of a call and gives the matcher this thread's JIT stack.
  void Start();
  // Searches from `start`; on kMatch the match data holds the match.
  Found Search(std::u16string_view subject, std::size_t start);
  // Runs the global loop, calling on_match(ovector) for each match; false on a matching error.
  template <typename OnMatch>
  bool ForEachMatch(std::u16string_view subject, bool global, OnMatch&& on_match);

  std::unique_ptr<Pcre2> pcre2_;
  std::uint32_t group_count_;
};

}  // namespace platform
