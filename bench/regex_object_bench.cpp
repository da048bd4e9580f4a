// A whole page's work for the regular-expression object: Create on a code page 936 page of
// HTML-like lines (ASCII and Chinese mixed, every line different), then MatchText and both
// SubMatchTexts with positions for every match. Run side by side with the raw work underneath:
// one iconv conversion of the page to UTF-16 and PCRE2-16 JIT matching of all matches with their
// captures. Sizes 8, 16 and 32 MiB show whether the whole loop is linear (ns_per_byte steady).
// Counters: ours_MB/s, raw_MB/s, throughput = raw time / our time (goal: at least 0.5), matches,
// and our time split into create_ms and read_ms.
//
// Freed memory is kept for reuse (mallopt below), and one untimed round runs first: on some
// virtual machines a first-touch page fault costs microseconds, and the buffers of a fresh subject
// would be mostly page faults; the raw side likewise writes into a buffer made once.
#define PCRE2_CODE_UNIT_WIDTH 16

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <malloc.h>
#include <memory>
#include <pcre2.h>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "regex/regex_object.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::string_view kPattern = R"re(<td class="(\w+)">([^<]*)</td>)re";

const std::string& PageOf(std::size_t mib) {
  static std::string pages[3];
  std::string& page = pages[mib == 8 ? 0 : mib == 16 ? 1 : 2];
  if (page.empty()) page = kvbench::TableRows(mib * kMiB);
  return page;
}

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The raw work: the page into UTF-16 with iconv, then every match with its captures; returns the
// number of matches and a sum of their offsets so nothing is optimised away.
std::size_t RawWork(const std::string& page, std::vector<char16_t>& units, std::size_t& checksum) {
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  char* in = const_cast<char*>(page.data());
  std::size_t in_left = page.size();
  char* out = reinterpret_cast<char*>(units.data());
  std::size_t out_left = units.size() * 2;
  iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  const std::size_t length = units.size() - out_left / 2;

  std::u16string pattern(kPattern.begin(), kPattern.end());
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, CodeFree> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                    &error_offset, nullptr));
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(units.data());
  std::size_t matches = 0;
  PCRE2_SIZE pos = 0;
  while (pos <= length &&
         pcre2_jit_match(code.get(), subject, length, pos, 0, data.get(), nullptr) > 0) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    checksum += ovector[0] + ovector[2] + ovector[4];
    ++matches;
    pos = ovector[1] + (ovector[1] == ovector[0] ? 1 : 0);
  }
  return matches;
}

using Clock = std::chrono::steady_clock;

void BM_CreateAndReadEveryMatch_vs_RawPcre2(benchmark::State& state) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  const std::string& page = PageOf(static_cast<std::size_t>(state.range(0)));
  std::vector<char16_t> units(page.size() + 1);
  double create_seconds = 0;
  double read_seconds = 0;
  double raw_seconds = 0;
  std::size_t matches = 0;
  std::size_t checksum = 0;
  {
    // One untimed round first, so that the memory both sides use has been touched once; the
    // largest size may run a single timed round.
    regex::RegexObject object;
    object.Create(kPattern, page, true);
    for (int m = 1; m <= object.MatchCount(); ++m) {
      benchmark::DoNotOptimize(object.SubMatchText(m, 2, nullptr));
    }
    RawWork(page, units, checksum);
  }
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      regex::RegexObject object;
      object.Create(kPattern, page, true);
      const auto t1 = Clock::now();
      const int count = object.MatchCount();
      for (int m = 1; m <= count; ++m) {
        int position = 0;
        int class_position = 0;
        int text_position = 0;
        benchmark::DoNotOptimize(object.MatchText(m, &position));
        benchmark::DoNotOptimize(object.SubMatchText(m, 1, &class_position));
        benchmark::DoNotOptimize(object.SubMatchText(m, 2, &text_position));
        checksum += static_cast<std::size_t>(position + class_position + text_position);
      }
      matches = static_cast<std::size_t>(count);
      create_seconds += std::chrono::duration<double>(t1 - t0).count();
    }
    const auto t2 = Clock::now();
    const std::size_t raw_matches = RawWork(page, units, checksum);
    const auto t3 = Clock::now();
    if (raw_matches != matches) {
      state.SkipWithError(("the raw work found " + std::to_string(raw_matches) + " matches, ours " +
                           std::to_string(matches))
                              .c_str());
      break;
    }
    read_seconds += std::chrono::duration<double>(t2 - t0).count();
    raw_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  benchmark::DoNotOptimize(checksum);
  read_seconds -= create_seconds;
  const double ours_seconds = create_seconds + read_seconds;
  const double iterations = static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(page.size()) * iterations;
  state.counters["ours_MB/s"] = bytes / ours_seconds / 1e6;
  state.counters["raw_MB/s"] = bytes / raw_seconds / 1e6;
  state.counters["throughput"] = raw_seconds / ours_seconds;
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["create_ms"] = create_seconds / iterations * 1e3;
  state.counters["read_ms"] = read_seconds / iterations * 1e3;
  state.counters["ns_per_byte"] = ours_seconds / bytes * 1e9;
}

BENCHMARK(BM_CreateAndReadEveryMatch_vs_RawPcre2)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
