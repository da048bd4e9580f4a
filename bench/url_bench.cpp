// URL parts of one typical request URL; the host read is the floor under port and path.
#include <optional>

#include <benchmark/benchmark.h>

#include "web/url.h"

namespace {

constexpr const char* kUrl = "https://Www.Example.test:8443/path/to/page?query=1&other=two#frag";

void BM_UrlHost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(web::UrlHost(kUrl));
}
BENCHMARK(BM_UrlHost);

void BM_UrlHostMainDomainLevels(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(web::UrlHost(kUrl, true, false, 1));
}
BENCHMARK(BM_UrlHostMainDomainLevels);

void BM_UrlPort(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(web::UrlPort(kUrl));
}
BENCHMARK(BM_UrlPort);

void BM_UrlPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(web::UrlPath(kUrl));
}
BENCHMARK(BM_UrlPath);

}  // namespace
