// Utf8To936, MultiByteToWide and WideToMultiByte on 64 MiB of mixed Chinese and ASCII text, each
// run side by side with one raw iconv call over the same bytes into a buffer made beforehand.
// Counters: ours_MB/s, iconv_MB/s (input bytes per second) and ratio = our time / iconv's time
// (goal: at most 1). Ours include the size query and making the result.
#include <chrono>
#include <cstddef>
#include <iconv.h>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "web/codepage.h"

namespace {

// Large blocks stay in the heap when freed, so every iteration after the first reuses memory that
// is already mapped: the figures then measure the work, not the kernel's first-touch page faults
// (which on a virtual machine can cost more than the work itself). Both sides get the same.
const bool kKeepFreedMemory = [] {
  mallopt(M_MMAP_MAX, 0);  // no block gets its own mapping
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

constexpr std::size_t kSize = std::size_t{64} << 20;

// About two thirds Chinese characters (GB2312 level 1, lead bytes B0-D6) and one third ASCII
// markup, in code page 936.
const std::string& MixedGbk() {
  static const std::string text = [] {
    std::mt19937 random(2);
    std::string s;
    s.reserve(kSize + 256);
    const char* const pieces[] = {"<p class=\"t\">", "</p>\r\n", "2024-06-11 ", "<br/>",
                                  "http://example.com/a?b=1 "};
    while (s.size() < kSize) {
      s += pieces[random() % 5];
      const int chinese = 8 + static_cast<int>(random() % 24);
      for (int k = 0; k < chinese; ++k) {
        s += static_cast<char>(0xB0 + random() % 0x27);
        s += static_cast<char>(0xA1 + random() % 0x5E);
      }
    }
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

using Clock = std::chrono::steady_clock;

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
  benchmark::DoNotOptimize(ours());  // warm-up: maps the memory the results will reuse
  double ours_seconds = 0;
  double base_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(RawIconv(cd, input, out));
    const auto t2 = Clock::now();
    ours_seconds += std::chrono::duration<double>(t1 - t0).count();
    base_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  iconv_close(cd);
  const double total = static_cast<double>(input.size()) * static_cast<double>(state.iterations());
  state.counters["ours_MB/s"] = total / ours_seconds / 1e6;
  state.counters["iconv_MB/s"] = total / base_seconds / 1e6;
  state.counters["ratio"] = ours_seconds / base_seconds;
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

BENCHMARK(BM_MultiByteToWide936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MultiByteToWideUtf8_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WideToMultiByte936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Utf8To936_vs_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
