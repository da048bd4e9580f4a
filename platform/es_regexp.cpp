// Matching is PCRE2's; the global loop and the replacement are ours, because the engine steps past
// an empty match by one code unit (even inside CR LF or a surrogate pair) and expands $-references
// its own way.
//
// Limits keep a catastrophic pattern from hanging. PCRE2's match limit stops runaway backtracking
// within one start position (auto-possessification is off, or a repeat made possessive would
// rescan the subject uncounted: [a-z]*[a-z]*[0-9]). It restarts at every position, though, so a
// pattern that costs O(n) at each of n positions ((?:a|b)*[cd] on a long subject) would still run
// for hours: the callouts at the pattern's start and in its lookaheads check a time budget for
// the whole call every few calls. The JIT stack is bounded; when it runs out, the interpreter
// (whose backtracking lives on the heap, bounded by the depth and heap limits) gets one more try.
#include "platform/es_regexp.h"

#include <algorithm>
#include <chrono>
#include <time.h>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "platform/es_pattern.h"

namespace platform {
namespace {

constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 64 * 1024 * 1024;
// Time one FindAll, Test or Replace may take; checked every kCalloutsPerCheck callouts under the
// JIT, at every one under the interpreter (whose single attempt can take long).
constexpr std::chrono::milliseconds kTimeBudget{2000};
constexpr std::uint32_t kCalloutsPerCheck = 16;
constexpr std::size_t kMaxReservedOffsets = std::size_t{4} << 20;
// A replacement result longer than this (code units) fails instead of exhausting memory.
constexpr std::size_t kMaxReplaceResult = std::size_t{1} << 28;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

// One JIT stack per thread serves every expression: matching never nests.
pcre2_jit_stack* ThreadJitStack() {
  thread_local std::unique_ptr<pcre2_jit_stack, JitStackFree> stack(
      pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
  return stack.get();
}

const PCRE2_UCHAR kNoUnits[1] = {0};

// Milliseconds of a monotonic clock; the coarse clock costs little and a few milliseconds of
// resolution are plenty for a budget of seconds.
std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

struct TimeBudget {
  std::int64_t deadline_ms = 0;
  std::uint32_t checks_every = kCalloutsPerCheck;
  std::uint32_t countdown = kCalloutsPerCheck;

  void Start() {
    deadline_ms = NowMs() + kTimeBudget.count();
    checks_every = countdown = kCalloutsPerCheck;
  }
};

// Runs at every start position and lookahead; a negative answer abandons the match with it.
int OnCallout(pcre2_callout_block*, void* data) {
  auto* budget = static_cast<TimeBudget*>(data);
  if (--budget->countdown != 0) return 0;
  budget->countdown = budget->checks_every;
  return NowMs() > budget->deadline_ms ? PCRE2_ERROR_CALLOUT : 0;
}

PCRE2_SPTR Units(std::u16string_view text) {
  return text.empty() ? kNoUnits : reinterpret_cast<PCRE2_SPTR>(text.data());
}

// One part of a parsed replacement template.
struct ReplacePart {
  enum class Kind { kText, kGroup, kMatch, kBefore, kAfter } kind;
  std::size_t begin = 0;  // kText: a slice of the replacement
  std::size_t length = 0;
  std::uint32_t group = 0;  // kGroup
};

// $$ $& $` $' $n $nn; anything else, $0 and a number naming no group among them, stays literal.
std::vector<ReplacePart> ParseReplacement(std::u16string_view replacement, std::uint32_t groups) {
  std::vector<ReplacePart> parts;
  std::size_t text_begin = 0;
  auto flush = [&](std::size_t end) {
    if (end > text_begin) {
      parts.push_back({ReplacePart::Kind::kText, text_begin, end - text_begin, 0});
    }
  };
  auto digit = [&](std::size_t at) -> int {
    if (at >= replacement.size()) return -1;
    char16_t unit = replacement[at];
    return unit >= u'0' && unit <= u'9' ? unit - u'0' : -1;
  };
  std::size_t i = 0;
  while (i < replacement.size()) {
    if (replacement[i] != u'$' || i + 1 >= replacement.size()) {
      ++i;
      continue;
    }
    char16_t next = replacement[i + 1];
    ReplacePart part{ReplacePart::Kind::kText, 0, 0, 0};
    std::size_t length = 2;
    if (next == u'$') {
      part = {ReplacePart::Kind::kText, i, 1, 0};
    } else if (next == u'&') {
      part.kind = ReplacePart::Kind::kMatch;
    } else if (next == u'`') {
      part.kind = ReplacePart::Kind::kBefore;
    } else if (next == u'\'') {
      part.kind = ReplacePart::Kind::kAfter;
    } else if (int d = digit(i + 1); d >= 0) {
      int e = digit(i + 2);
      std::uint32_t two = static_cast<std::uint32_t>(d * 10 + e);
      if (e >= 0 && two >= 1 && two <= groups) {
        part = {ReplacePart::Kind::kGroup, 0, 0, two};
        length = 3;
      } else if (d >= 1 && static_cast<std::uint32_t>(d) <= groups) {
        part = {ReplacePart::Kind::kGroup, 0, 0, static_cast<std::uint32_t>(d)};
      } else {
        ++i;  // the '$' stays literal
        continue;
      }
    } else {
      ++i;
      continue;
    }
    flush(i);
    parts.push_back(part);
    i += length;
    text_begin = i;
  }
  flush(replacement.size());
  return parts;
}

}  // namespace

struct EsRegexp::Pcre2 {
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_data, MatchDataFree> match_data;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
  TimeBudget budget;
  bool jit = false;
};

EsRegexp::EsRegexp(std::unique_ptr<Pcre2> pcre2, std::uint32_t group_count)
    : pcre2_(std::move(pcre2)), group_count_(group_count) {}

EsRegexp::~EsRegexp() = default;

std::unique_ptr<EsRegexp> EsRegexp::Compile(std::u16string_view pattern, bool ignore_case,
                                            bool multiline, bool use_jit) {
  std::optional<EsPattern> translated = TranslateEsPattern(pattern, ignore_case, multiline);
  if (!translated) return nullptr;
  std::uint32_t options =
      PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_NO_AUTO_POSSESS;
  if (ignore_case) options |= PCRE2_CASELESS | PCRE2_UCP;
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  auto pcre2 = std::make_unique<Pcre2>();
  pcre2->code.reset(pcre2_compile(Units(translated->pcre2), translated->pcre2.size(), options,
                                  &error, &error_offset, nullptr));
  if (!pcre2->code) return nullptr;
  std::uint32_t captures = 0;
  if (pcre2_pattern_info(pcre2->code.get(), PCRE2_INFO_CAPTURECOUNT, &captures) != 0 ||
      captures != translated->group_count) {
    return nullptr;
  }
  // PCRE2 10.42's JIT compares a backreference without case beyond ASCII only ((\u00e9)\1 does
  // not match "\u00e9\u00c9"), so such a pattern is left to the interpreter.
  use_jit = use_jit && !(ignore_case && translated->has_backreference);
  pcre2->jit = use_jit && pcre2_jit_compile(pcre2->code.get(), PCRE2_JIT_COMPLETE) == 0;
  pcre2->match_data.reset(pcre2_match_data_create_from_pattern(pcre2->code.get(), nullptr));
  pcre2->context.reset(pcre2_match_context_create(nullptr));
  if (!pcre2->match_data || !pcre2->context) return nullptr;
  pcre2_set_match_limit(pcre2->context.get(), kMatchLimit);
  pcre2_set_depth_limit(pcre2->context.get(), kDepthLimit);
  pcre2_set_heap_limit(pcre2->context.get(), kHeapLimitKiB);
  pcre2_set_callout(pcre2->context.get(), &OnCallout, &pcre2->budget);
  return std::unique_ptr<EsRegexp>(new EsRegexp(std::move(pcre2), captures));
}

void EsRegexp::Start() {
  pcre2_->budget.Start();
  if (pcre2_->jit) pcre2_jit_stack_assign(pcre2_->context.get(), nullptr, ThreadJitStack());
}

EsRegexp::Found EsRegexp::Search(std::u16string_view subject, std::size_t start) {
  pcre2_code* code = pcre2_->code.get();
  pcre2_match_data* data = pcre2_->match_data.get();
  pcre2_match_context* context = pcre2_->context.get();
  int rc = PCRE2_ERROR_JIT_STACKLIMIT;
  if (pcre2_->jit) {
    rc = pcre2_jit_match(code, Units(subject), subject.size(), start, 0, data, context);
  }
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    pcre2_->budget.checks_every = pcre2_->budget.countdown = 1;
    rc = pcre2_match(code, Units(subject), subject.size(), start, PCRE2_NO_JIT, data, context);
  }
  if (rc > 0) return Found::kMatch;
  if (rc == PCRE2_ERROR_NOMATCH) return Found::kNoMatch;
  return Found::kError;
}

template <typename OnMatch>
bool EsRegexp::ForEachMatch(std::u16string_view subject, bool global, OnMatch&& on_match) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pcre2_->match_data.get());
  Start();
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    Found found = Search(subject, pos);
    if (found == Found::kError) return false;
    if (found == Found::kNoMatch) break;
    if (!on_match(ovector)) return false;
    if (!global) break;
    pos = ovector[1] + (ovector[1] == ovector[0] ? 1 : 0);
  }
  return true;
}

bool EsRegexp::FindAll(std::u16string_view subject, bool global,
                       std::vector<std::uint32_t>& offsets) {
  offsets.clear();
  if (subject.size() >= kUnsetOffset) return false;
  const std::size_t stride = 2 * (static_cast<std::size_t>(group_count_) + 1);
  // Room for a match every 64 code units up front: large blocks are only address space until
  // written, and growing a vector of many matches would copy them again and again.
  if (global) offsets.reserve(std::min(subject.size() / 64 * stride, kMaxReservedOffsets));
  bool ok = ForEachMatch(subject, global, [&](const PCRE2_SIZE* ovector) {
    const std::size_t at = offsets.size();
    offsets.resize(at + stride);
    for (std::size_t i = 0; i < stride; ++i) {
      offsets[at + i] =
          ovector[i] == PCRE2_UNSET ? kUnsetOffset : static_cast<std::uint32_t>(ovector[i]);
    }
    return true;
  });
  if (!ok) offsets.clear();
  return ok;
}

std::optional<bool> EsRegexp::Test(std::u16string_view subject) {
  Start();
  Found found = Search(subject, 0);
  if (found == Found::kError) return std::nullopt;
  return found == Found::kMatch;
}

std::optional<std::u16string> EsRegexp::Replace(std::u16string_view subject,
                                                std::u16string_view replacement, bool global) {
  const std::vector<ReplacePart> parts = ParseReplacement(replacement, group_count_);
  std::u16string result;
  std::size_t last = 0;
  bool ok = ForEachMatch(subject, global, [&](const PCRE2_SIZE* ovector) {
    const std::size_t start = ovector[0];
    const std::size_t end = ovector[1];
    result.append(subject.substr(last, start - last));
    for (const ReplacePart& part : parts) {
      switch (part.kind) {
        case ReplacePart::Kind::kText:
          result.append(replacement.substr(part.begin, part.length));
          break;
        case ReplacePart::Kind::kGroup:
          if (ovector[2 * part.group] != PCRE2_UNSET) {
            result.append(subject.substr(ovector[2 * part.group],
                                         ovector[2 * part.group + 1] - ovector[2 * part.group]));
          }
          break;
        case ReplacePart::Kind::kMatch:
          result.append(subject.substr(start, end - start));
          break;
        case ReplacePart::Kind::kBefore:
          result.append(subject.substr(0, start));
          break;
        case ReplacePart::Kind::kAfter:
          result.append(subject.substr(end));
          break;
      }
      if (result.size() > kMaxReplaceResult) return false;
    }
    last = end;
    return true;
  });
  if (!ok) return std::nullopt;
  result.append(subject.substr(last));
  return result;
}

}  // namespace platform
