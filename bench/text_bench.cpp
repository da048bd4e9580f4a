// FindText and ReplaceText on 64 MiB of mixed code page 936 text, each run side by side with a
// plain std::string_view::find (or memmem) loop over the same bytes. Counters: ours_MB/s,
// base_MB/s, and ratio = our time / baseline time (goals: 1.5 for the case-sensitive search,
// 3 for the case-insensitive one and for ReplaceText).
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "web/text.h"

namespace {

const bool kKeepFreedMemory = kvbench::KeepFreedMemory();

constexpr std::size_t kSize = std::size_t{64} << 20;

// Header lines, ASCII prose and runs of Chinese characters (GB2312 level 1), about half and half.
const std::string& MixedText() {
  static const std::string text = [] {
    std::string s = kvbench::MixedGbk(
        kSize, 1,
        {"Content-Type: text/html; charset=gbk\r\n", "Cache-Control: private, max-age=0\r\n",
         "Set-Cookie: lang=zh; path=/\r\n", "<div class=\"item\"><a href=\"/list?page=2\">",
         "the quick brown fox jumps over the lazy dog. "},
        4, 40);
    s.resize(kSize - 32);
    return s;
  }();
  return text;
}

using kvbench::SideBySide;

// The needle stands once, at the very end: one search reads all 64 MiB.
std::string TextWithNeedleAtEnd(std::string_view needle) {
  std::string text = MixedText();
  text += needle;
  return text;
}

std::size_t MemmemFind(std::string_view text, std::string_view needle) {
  const void* hit = memmem(text.data(), text.size(), needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

void BM_FindTextCaseSensitive_vs_StringViewFind(benchmark::State& state) {
  const std::string text = TextWithNeedleAtEnd("X-Session: 42");
  SideBySide(
      state, text.size(), [&] { return web::FindText(text, "X-Session: 42"); },
      [&] { return std::string_view(text).find("X-Session: 42"); });
}

void BM_FindTextCaseSensitive_vs_Memmem(benchmark::State& state) {
  const std::string text = TextWithNeedleAtEnd("X-Session: 42");
  SideBySide(
      state, text.size(), [&] { return web::FindText(text, "X-Session: 42"); },
      [&] { return MemmemFind(text, "X-Session: 42"); });
}

void BM_FindTextCaseInsensitive_vs_StringViewFind(benchmark::State& state) {
  const std::string text = TextWithNeedleAtEnd("X-Session: 42");
  SideBySide(
      state, text.size(), [&] { return web::FindText(text, "x-SESSION: 42", 1, true); },
      [&] { return std::string_view(text).find("X-Session: 42"); });
}

void BM_FindTextCaseInsensitive_vs_Memmem(benchmark::State& state) {
  const std::string text = TextWithNeedleAtEnd("X-Session: 42");
  SideBySide(
      state, text.size(), [&] { return web::FindText(text, "x-SESSION: 42", 1, true); },
      [&] { return MemmemFind(text, "X-Session: 42"); });
}

// Every occurrence of a frequent needle, one call per occurrence, as a caller walking a text does.
void BM_FindTextEveryOccurrence_vs_StringViewFind(benchmark::State& state) {
  const std::string& text = MixedText();
  SideBySide(
      state, text.size(),
      [&] {
        int count = 0;
        for (int p = web::FindText(text, "Cookie"); p != -1;
             p = web::FindText(text, "Cookie", p + 6)) {
          ++count;
        }
        return count;
      },
      [&] {
        int count = 0;
        const std::string_view view(text);
        for (std::size_t p = view.find("Cookie"); p != std::string_view::npos;
             p = view.find("Cookie", p + 6)) {
          ++count;
        }
        return count;
      });
}

// The baseline replace: find with string_view, append into one output buffer.
std::string PlainReplace(std::string_view text, std::string_view what, std::string_view by) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, copied)) {
    out.append(text.substr(copied, p - copied));
    out.append(by);
    copied = p + what.size();
  }
  out.append(text.substr(copied));
  return out;
}

void BM_ReplaceTextCaseSensitive_vs_PlainReplace(benchmark::State& state) {
  const std::string& text = MixedText();
  SideBySide(
      state, text.size(), [&] { return web::ReplaceText(text, "Set-Cookie", "set-cookie"); },
      [&] { return PlainReplace(text, "Set-Cookie", "set-cookie"); });
}

void BM_ReplaceTextCaseInsensitive_vs_PlainReplace(benchmark::State& state) {
  const std::string& text = MixedText();
  SideBySide(
      state, text.size(), [&] { return web::ReplaceText(text, "set-cookie", "Set-Cookie", false); },
      [&] { return PlainReplace(text, "Set-Cookie", "Set-Cookie"); });
}

BENCHMARK(BM_FindTextCaseSensitive_vs_StringViewFind)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindTextCaseSensitive_vs_Memmem)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindTextCaseInsensitive_vs_StringViewFind)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_FindTextCaseInsensitive_vs_Memmem)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindTextEveryOccurrence_vs_StringViewFind)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ReplaceTextCaseSensitive_vs_PlainReplace)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplaceTextCaseInsensitive_vs_PlainReplace)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
