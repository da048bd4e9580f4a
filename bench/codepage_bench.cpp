// Utf8To936, MultiByteToWide and WideToMultiByte on 64 MiB of mixed Chinese and ASCII text, each
// run side by side with one raw iconv call over the same bytes into a buffer made beforehand.
// Counters: ours_MB/s, iconv_MB/s (input bytes per second) and ratio = our time / iconv's time
// (goal: at most 1). Ours include the size query and making the result.
//
// MultiByteToWideChar936Page times the platform call alone the way the regular-expression object
// makes it: a 16 MiB page of HTML-like lines, srcLen -1 and room for one unit per byte plus one
// (so no size query), or the size query alone (Arg 1). Counters: ours_GB/s, iconv_GB/s and
// ratio = our time / iconv's time.
#include <cstddef>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/codepage.h"
#include "web/codepage.h"

namespace {

const bool kKeepFreedMemory = kvbench::KeepFreedMemory();

constexpr std::size_t kSize = std::size_t{64} << 20;

// About two thirds Chinese characters (GB2312 level 1, lead bytes B0-D6) and one third ASCII
// markup, in code page 936.
const std::string& MixedGbk() {
  static const std::string text = [] {
    std::string s = kvbench::MixedGbk(
        kSize, 2,
        {"<p class=\"t\">", "</p>\r\n", "2024-06-11 ", "<br/>", "http://example.com/a?b=1 "}, 8,
        24);
    s.resize(kSize);
    if (static_cast<unsigned char>(s.back()) >= 0x81) s.back() = 'x';  // no half character
    return s;
  }();
  return text;
}

// Converts all of `in` with iconv into `out` (made big enough beforehand); returns bytes written.
std::size_t RawIconv(iconv_t cd, const std::string& in, std::vector<char>& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  return out.size() - out_left;
}

std::string RawIconvToString(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::vector<char> out(in.size() * 4 + 16);
  out.resize(RawIconv(cd, in, out));
  iconv_close(cd);
  return std::string(out.begin(), out.end());
}

template <typename Ours>
void AgainstIconv(benchmark::State& state, const char* to, const char* from,
                  const std::string& input, Ours ours) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> out(input.size() * 2 + 16);  // room for every conversion here
  if (RawIconv(cd, input, out) == 0) {
    state.SkipWithError("iconv refused the input");
    iconv_close(cd);
    return;
  }
  kvbench::SideBySide(
      state, input.size(), ours, [&] { return RawIconv(cd, input, out); }, "iconv_MB/s");
  iconv_close(cd);
}

void BM_MultiByteToWide936_vs_Iconv(benchmark::State& state) {
  const std::string& gbk = MixedGbk();
  AgainstIconv(state, "UTF-16LE", "CP936", gbk, [&] { return web::MultiByteToWide(gbk, 936); });
}

void BM_MultiByteToWideUtf8_vs_Iconv(benchmark::State& state) {
  static const std::string utf8 = RawIconvToString("UTF-8", "CP936", MixedGbk());
  AgainstIconv(state, "UTF-16LE", "UTF-8", utf8, [&] { return web::MultiByteToWide(utf8); });
}

void BM_WideToMultiByte936_vs_Iconv(benchmark::State& state) {
  static const std::string wide_text = RawIconvToString("UTF-16LE", "CP936", MixedGbk());
  const web::Bytes wide(wide_text.begin(), wide_text.end());
  AgainstIconv(state, "CP936", "UTF-16LE", wide_text,
               [&] { return web::WideToMultiByte(wide, 936); });
}

void BM_Utf8To936_vs_Iconv(benchmark::State& state) {
  static const std::string utf8 = RawIconvToString("UTF-8", "CP936", MixedGbk());
  AgainstIconv(state, "CP936", "UTF-8", utf8, [&] { return web::Utf8To936(utf8); });
}

// 16 MiB of table rows.
const std::string& Page() {
  static const std::string page = kvbench::TableRows(kSize / 4);
  return page;
}

void BM_MultiByteToWideChar936Page_vs_Iconv(benchmark::State& state) {
  const std::string& page = Page();
  const bool size_query = state.range(0) != 0;
  std::vector<char16_t> units(page.size() + 1);
  const int room = size_query ? 0 : static_cast<int>(units.size());
  AgainstIconv(state, "UTF-16LE", "CP936", page, [&] {
    return platform::MultiByteToWideChar(936, 0, page.c_str(), -1,
                                         size_query ? nullptr : units.data(), room);
  });
  for (const char* name : {"ours", "iconv"}) {
    const std::string mb = std::string(name) + "_MB/s";
    state.counters[std::string(name) + "_GB/s"] = state.counters[mb] / 1e3;
    state.counters.erase(mb);
  }
}

BENCHMARK(BM_MultiByteToWide936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MultiByteToWideUtf8_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WideToMultiByte936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Utf8To936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MultiByteToWideChar936Page_vs_Iconv)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
