// Execute over a 16 MiB UTF-16 page of link lines (ASCII and Chinese) through the automation
// layer, reading every match's Value, FirstIndex and sub-matches, side by side with raw PCRE2-16
// JIT doing the same matching and taking out the same texts. Goal: the layer at >= 0.7x the raw
// throughput: LayerVersusRaw reports it as `ratio`. LayerExecuteOnly and RawJitMatchOnly show the
// matching alone.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "platform/com.h"

namespace {

constexpr std::size_t kSubjectUnits = 8 * 1024 * 1024;  // 16 MiB of UTF-16
constexpr std::u16string_view kPattern = u"<a href=\"([^\"]+)\">([^<]*)</a>";

const std::u16string& Page() {
  static const std::u16string page = [] {
    const std::u16string_view kChinese = u"中文链接页面新闻首页下载更多网站地图关于我们联系方式";
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::u16string text;
    text.reserve(kSubjectUnits + 256);
    while (text.size() < kSubjectUnits) {
      text += u"<li class=\"item\"><a href=\"http://www.example.com/";
      for (int i = 0; i < 6 + static_cast<int>(pick(8)); ++i) {
        text += static_cast<char16_t>(u'a' + pick(26));
      }
      text += u'/';
      text += kChinese[pick(kChinese.size())];
      text += u".html?id=";
      text += static_cast<char16_t>(u'0' + pick(10));
      text += u"\">";
      for (int i = 0; i < 2 + static_cast<int>(pick(10)); ++i)
        text += kChinese[pick(kChinese.size())];
      if (pick(2) == 0) text += u" More ";
      text += u"</a> <span>";
      for (int i = 0; i < static_cast<int>(pick(20)); ++i) text += kChinese[pick(kChinese.size())];
      text += u"</span></li>\n";
    }
    text.resize(kSubjectUnits);
    return text;
  }();
  return page;
}

// One Execute through the automation layer, then (when read_matches) every match's Value,
// FirstIndex and both sub-matches; returns the number of matches.
int RunLayer(const platform::Variant& subject, bool ignore_case, bool read_matches) {
  using namespace platform;
  ObjectRef engine;
  CreateObject("VBScript.RegExp", engine);
  PutProperty(engine, "IgnoreCase", Variant::Logical(ignore_case));
  PutProperty(engine, "Multiline", Variant::Logical(true));
  PutProperty(engine, "Global", Variant::Logical(true));
  PutProperty(engine, "Pattern", Variant::String(kPattern));
  ObjectRef matches = VariantToObject(CallMethod(engine, "Execute", {subject}));
  const int count = static_cast<int>(VariantToNumber(GetProperty(matches, "Count")));
  std::size_t units = 0;
  for (int i = 0; read_matches && i < count; ++i) {
    ObjectRef match = VariantToObject(GetProperty(matches, "Item", {Variant::Number(i)}));
    Variant value = GetProperty(match, "Value");
    const double first = VariantToNumber(GetProperty(match, "FirstIndex"));
    ObjectRef subs = VariantToObject(GetProperty(match, "SubMatches"));
    Variant href = GetProperty(subs, "Item", {Variant::Number(0)});
    Variant text = GetProperty(subs, "Item", {Variant::Number(1)});
    units += value.string().size() + href.string().size() + text.string().size();
    benchmark::DoNotOptimize(first);
  }
  benchmark::DoNotOptimize(units);
  return count;
}

// Raw PCRE2: compile, JIT, then the global loop, reading positions from the ovector and, when
// copy_texts, copying out the match and both groups as the layer's reads hand them out.
int RunRaw(const std::u16string& page, bool ignore_case, bool copy_texts) {
  const auto* units = reinterpret_cast<PCRE2_SPTR>(page.data());
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                                   ignore_case ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  std::size_t pos = 0;
  std::size_t total = 0;
  int count = 0;
  while (pos <= page.size() &&
         pcre2_jit_match(code, units, page.size(), pos, 0, data, nullptr) > 0) {
    ++count;
    if (copy_texts) {
      std::u16string value = page.substr(ovector[0], ovector[1] - ovector[0]);
      std::u16string href = page.substr(ovector[2], ovector[3] - ovector[2]);
      std::u16string text = page.substr(ovector[4], ovector[5] - ovector[4]);
      total += value.size() + href.size() + text.size() + ovector[0];
    } else {
      total += ovector[0] + ovector[3] + ovector[5];
    }
    pos = ovector[1] + (ovector[1] == ovector[0] ? 1 : 0);
  }
  benchmark::DoNotOptimize(total);
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return count;
}

void Finish(benchmark::State& state, std::int64_t matches) {
  state.counters["matches"] =
      benchmark::Counter(static_cast<double>(matches) / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(kSubjectUnits * sizeof(char16_t)));
}

void Layer(benchmark::State& state, bool read_matches) {
  platform::CoInitialize(nullptr);
  const platform::Variant subject = platform::Variant::String(Page());
  std::int64_t matches = 0;
  for (auto _ : state) matches += RunLayer(subject, state.range(0) != 0, read_matches);
  Finish(state, matches);
  platform::CoUninitialize();
}

void Raw(benchmark::State& state, bool copy_texts) {
  std::int64_t matches = 0;
  for (auto _ : state) matches += RunRaw(Page(), state.range(0) != 0, copy_texts);
  Finish(state, matches);
}

void LayerExecuteAndRead(benchmark::State& state) { Layer(state, true); }
void LayerExecuteOnly(benchmark::State& state) { Layer(state, false); }
void RawJitCopyTexts(benchmark::State& state) { Raw(state, true); }
void RawJitMatchOnly(benchmark::State& state) { Raw(state, false); }

// The goal's figure on a busy machine: the layer and raw PCRE2 (copying the texts) run in turns,
// and `ratio` is the raw side's best time over the layer's best, i.e. the layer's throughput as a
// share of raw PCRE2's (goal: >= 0.7). `ratio_match_only` compares with raw matching alone.
void LayerVersusRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  platform::CoInitialize(nullptr);
  const platform::Variant subject = platform::Variant::String(Page());
  const bool ignore_case = state.range(0) != 0;
  double best_layer = 1e30, best_raw = 1e30, best_match_only = 1e30;
  auto time = [](auto&& run) {
    const Clock::time_point start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    best_layer = std::min(best_layer, time([&] { RunLayer(subject, ignore_case, true); }));
    best_raw = std::min(best_raw, time([&] { RunRaw(Page(), ignore_case, true); }));
    best_match_only = std::min(best_match_only, time([&] { RunRaw(Page(), ignore_case, false); }));
  }
  state.counters["ratio"] = best_raw / best_layer;
  state.counters["ratio_match_only"] = best_match_only / best_layer;
  state.counters["layer_ms"] = best_layer * 1e3;
  state.counters["raw_ms"] = best_raw * 1e3;
  platform::CoUninitialize();
}

BENCHMARK(LayerExecuteAndRead)
    ->ArgName("ignore_case")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LayerExecuteOnly)->ArgName("ignore_case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawJitCopyTexts)->ArgName("ignore_case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawJitMatchOnly)->ArgName("ignore_case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerVersusRaw)
    ->ArgName("ignore_case")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
