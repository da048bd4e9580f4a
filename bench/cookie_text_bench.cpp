// Cookie-text merge and repeat removal against splitting the same text, the step underneath.
// Each runs at doubling sizes; a linear fit with a small RMS shows that time grows with the items.
#include <string>
#include <string_view>
#include <unordered_set>

#include <benchmark/benchmark.h>

#include "web/cookie_text.h"
#include "web/text.h"

namespace {

// `count` items "name<i>=value<i>" for i from `first`, joined by "; ".
web::Text CookieText(int first, int count) {
  web::Text text;
  for (int i = first; i < first + count; ++i) {
    if (!text.empty()) text += "; ";
    text += "name" + std::to_string(i) + "=value" + std::to_string(i);
  }
  return text;
}

// `count` parts of which every distinct one occurs twice.
web::Text RepeatedParts(int count) {
  web::Text text;
  for (int i = 0; i < count; ++i) {
    if (!text.empty()) text += "; ";
    text += "part" + std::to_string(i % (count / 2 + 1));
  }
  return text;
}

// Doubling item counts, from `first`, with a linear fit over them.
void DoublingSizes(benchmark::internal::Benchmark* b, int first) {
  b->Arg(first)->Arg(2 * first)->Arg(4 * first)->Unit(benchmark::kMillisecond);
  b->Complexity(benchmark::oN);
}
void MergeSizes(benchmark::internal::Benchmark* b) { DoublingSizes(b, 10'000); }
void RepeatSizes(benchmark::internal::Benchmark* b) { DoublingSizes(b, 100'000); }

// Two texts of n items each; half of the older names come again in the newer text.
void BM_MergeCookies(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const web::Text older = CookieText(0, n);
  const web::Text newer = CookieText(n / 2, n);
  for (auto _ : state) {
    web::Text older_copy = older;
    web::Text newer_copy = newer;
    benchmark::DoNotOptimize(web::MergeCookies(older_copy, newer_copy));
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_MergeCookies)->Apply(MergeSizes);

// The split of both texts alone: the floor under the merge.
void BM_SplitTwoCookieTexts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const web::Text older = CookieText(0, n);
  const web::Text newer = CookieText(n / 2, n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(web::SplitText(older, ";"));
    benchmark::DoNotOptimize(web::SplitText(newer, ";"));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SplitTwoCookieTexts)->Apply(MergeSizes);

void BM_RemoveRepeats(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const web::Text text = RepeatedParts(n);
  for (auto _ : state) benchmark::DoNotOptimize(web::RemoveRepeats(text, "; "));
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RemoveRepeats)->Apply(RepeatSizes);

void BM_SplitRepeatedParts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const web::Text text = RepeatedParts(n);
  for (auto _ : state) benchmark::DoNotOptimize(web::SplitText(text, "; "));
  state.SetComplexityN(n);
}
BENCHMARK(BM_SplitRepeatedParts)->Apply(RepeatSizes);

// The split and a hash set of its parts: the raw work under RemoveRepeats, which grows with the
// set's memory as well as with the count.
void BM_SplitAndHashRepeatedParts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const web::Text text = RepeatedParts(n);
  for (auto _ : state) {
    const web::TextList parts = web::SplitText(text, "; ");
    std::unordered_set<std::string_view> set;
    set.reserve(parts.size());
    set.insert(parts.begin(), parts.end());
    benchmark::DoNotOptimize(set.size());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SplitAndHashRepeatedParts)->Apply(RepeatSizes);

}  // namespace
