// Mapping a subject's units onto its code page 936 source bytes (SubjectText with its source), on
// 16 MiB of text, side by side with one iconv conversion of the same bytes to UTF-16 (the work
// that made the units). Two texts: the HTML-like page of the regex object benchmark (short ASCII
// and Chinese runs, every line different), mixed text with longer Chinese runs, and the two
// extremes (the page's ASCII alone, Chinese alone). Argument 0 checks every character against the
// units; 1 trusts that the units were read from the bytes, as the regex object does. Counters:
// ours_MB/s, iconv_MB/s and ratio = our time / iconv's.
#include <cstddef>
#include <iconv.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/com.h"
#include "regex/regex_object.h"
#include "regex/subject_text.h"

namespace {

const bool kKeepFreedMemory = kvbench::KeepFreedMemory();

constexpr std::size_t kSize = std::size_t{16} << 20;

std::string LongRuns(std::size_t size) {
  std::string s = kvbench::MixedGbk(
      size, 3, {"<div class=\"item\">", "</div>\r\n", "the quick brown fox ", " 2024-01-01 "}, 4,
      40);
  s.resize(size);
  return s;
}

void Run(benchmark::State& state, const std::string& bytes) {
  const auto source = std::make_shared<const std::string>(bytes);
  const platform::Variant subject = platform::Variant::FromBytes(regex::AnsiToWide936(bytes));
  std::vector<char16_t> out(bytes.size() + 1);
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  // Argument 1: the subject was read from the bytes, so that is trusted rather than checked.
  const bool trusted = state.range(0) != 0;
  constexpr regex::SubjectText::ReadFrom kReadFrom;
  bool used = true;
  kvbench::SideBySide(
      state, bytes.size(),
      [&] {
        const regex::SubjectText text = trusted ? regex::SubjectText(subject, source, kReadFrom)
                                                : regex::SubjectText(subject, source);
        used = used && &text.text() == source.get();
        return text.ByteOffset(static_cast<long long>(bytes.size() / 2));
      },
      [&] {
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* to = reinterpret_cast<char*>(out.data());
        std::size_t out_left = out.size() * 2;
        iconv(cd, &in, &in_left, &to, &out_left);
        return out_left;
      },
      "iconv_MB/s");
  iconv_close(cd);
  if (!used) state.SkipWithError("the source bytes were not taken as the Text form");
}

void BM_TablePage_vs_Iconv(benchmark::State& state) {
  static const std::string page = kvbench::TableRows(kSize);
  Run(state, page);
}

void BM_LongChineseRuns_vs_Iconv(benchmark::State& state) {
  static const std::string text = LongRuns(kSize);
  Run(state, text);
}

// The two extremes: the page's lines without their Chinese text, and Chinese text alone.
void BM_Ascii(benchmark::State& state) {
  static const std::string text = [] {
    std::string s;
    while (s.size() < kSize)
      s += "<tr id=\"r1234\"><td class=\"c45\"> 12345 </td><td></td></tr>\r\n";
    return s;
  }();
  Run(state, text);
}

void BM_Chinese(benchmark::State& state) {
  static const std::string text = [] {
    std::string s = kvbench::MixedGbk(kSize, 3, {""}, 64, 1);
    s.resize(kSize);
    return s;
  }();
  Run(state, text);
}

BENCHMARK(BM_TablePage_vs_Iconv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongChineseRuns_vs_Iconv)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ascii)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chinese)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
