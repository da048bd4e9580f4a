// Set-up shared by the benchmarks that time our code side by side with a baseline over large
// generated texts. Header only (the bench folder builds one program per *_bench.cpp). Not for
// use from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <malloc.h>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

namespace kvbench {

// Large blocks stay in the heap when freed, so every iteration after the first reuses memory that
// is already mapped: the figures then measure the work, not the kernel's first-touch page faults
// (which on a virtual machine can cost more than the work itself). Both sides get the same.
// Returns true, so a namespace-scope constant can call it before main.
inline bool KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);  // no block gets its own mapping
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}

// At least `size` bytes of code page 936 text from a generator seeded with `seed`: a random one
// of `pieces`, then a run of `min_run` to `min_run + run_spread - 1` Chinese characters (GB2312
// level 1, lead bytes B0-D6), again and again. The caller cuts it to the length it wants.
inline std::string MixedGbk(std::size_t size, unsigned seed,
                            std::initializer_list<const char*> pieces, int min_run,
                            unsigned run_spread) {
  std::mt19937 random(seed);
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    s += pieces.begin()[random() % pieces.size()];
    const int chinese = min_run + static_cast<int>(random() % run_spread);
    for (int k = 0; k < chinese; ++k) {
      s += static_cast<char>(0xB0 + random() % 0x27);
      s += static_cast<char>(0xA1 + random() % 0x5E);
    }
  }
  return s;
}

// At least `size` bytes of HTML table rows in code page 936, whole lines each with its own number
// (so no two lines are alike): ASCII runs of 5-40 bytes between runs of 1-11 Chinese characters
// (GB2312 level 1, all defined).
inline std::string TableRows(std::size_t size) {
  std::mt19937 random(11);
  const auto chinese = [&](std::string& s, int count) {
    for (int k = 0; k < count; ++k) {
      s += static_cast<char>(0xB0 + random() % 0x27);
      s += static_cast<char>(0xA1 + random() % 0x5E);
    }
  };
  std::string s;
  s.reserve(size + 512);
  for (std::size_t line = 0; s.size() < size; ++line) {
    s += "<tr id=\"r";
    s += std::to_string(line);
    s += "\"><td class=\"c";
    s += std::to_string(random() % 97);
    s += "\">";
    chinese(s, 2 + static_cast<int>(random() % 10));
    s += ' ';
    s += std::to_string(random() % 100000);
    s += ' ';
    chinese(s, static_cast<int>(random() % 6));
    s += "</td><td>";
    chinese(s, 1 + static_cast<int>(random() % 8));
    s += "</td></tr>\r\n";
  }
  return s;
}

// Runs `ours` and `base` once each per iteration over `bytes` of input, after one untimed call of
// ours that maps the memory the results will reuse, and reports ours_MB/s, the baseline's speed
// under `base_counter`, and ratio = our time / the baseline's.
template <typename Ours, typename Base>
void SideBySide(benchmark::State& state, std::size_t bytes, Ours ours, Base base,
                const char* base_counter = "base_MB/s") {
  using Clock = std::chrono::steady_clock;
  benchmark::DoNotOptimize(ours());
  double ours_seconds = 0;
  double base_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(base());
    const auto t2 = Clock::now();
    ours_seconds += std::chrono::duration<double>(t1 - t0).count();
    base_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
  state.counters["ours_MB/s"] = total / ours_seconds / 1e6;
  state.counters[base_counter] = total / base_seconds / 1e6;
  state.counters["ratio"] = ours_seconds / base_seconds;
}

}  // namespace kvbench
