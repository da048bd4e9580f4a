// HttpRequest side by side with plain libcurl on loopback, against the same test servers in the
// same run: a 256 MiB body (throughput, and the peak resident memory of the call) against one
// easy transfer into a growing buffer and one into a buffer reserved for the whole body; and
// 5,000 sequential small requests over http and https (HttpRequest opens and closes its handles
// on every call; libcurl reuses one easy handle). Each side is timed several times and its best
// time counts; the ratios are printed at the end of the run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "tests/support/http_test_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_tls.h"
#include "web/http_request.h"

namespace {

constexpr std::uint64_t kBigBody = std::uint64_t{256} << 20;
constexpr int kSmallCalls = 5000;
const std::string kSmallBody(100, 's');

// The servers, the trusted test CA and a cookie store of its own, for the whole run.
class Loopback {
 public:
  static Loopback& Get() {
    static Loopback loopback;
    return loopback;
  }
  kvtest::TestHttpServer& Server(bool secure) { return secure ? *https_ : *http_; }

 private:
  Loopback() {
    setenv("XDG_DATA_HOME", data_home_.Path().c_str(), 1);
    setenv("SSL_CERT_FILE", kvtest::TestCertificates::Get().CaFile().c_str(), 1);
    http_ = std::make_unique<kvtest::TestHttpServer>();
    https_ = std::make_unique<kvtest::TestHttpServer>(kvtest::TestCertificates::Get().Server());
    for (kvtest::TestHttpServer* server : {http_.get(), https_.get()}) {
      server->Serve("/big", kvtest::Reply::Generated(kBigBody));
      server->Serve("/small", kvtest::Reply::Text(kSmallBody));
    }
  }

  kvtest::ScratchDir data_home_;
  std::unique_ptr<kvtest::TestHttpServer> http_;
  std::unique_ptr<kvtest::TestHttpServer> https_;
};

// Peak and current resident memory of this process, in bytes, from /proc/self/status.
std::uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) << 10;
  }
  return 0;
}

// Starts a new peak: VmHWM drops to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Seconds per operation of each benchmark, for the ratios printed at exit.
class Ratios {
 public:
  static Ratios& Get() {
    static Ratios ratios;
    return ratios;
  }
  // Keeps the best (shortest) time seen for `name`: the machine is shared, and the best run is
  // the one least disturbed.
  void Record(const std::string& name, double seconds) {
    auto [it, added] = seconds_.emplace(name, seconds);
    if (!added) it->second = std::min(it->second, seconds);
  }
  ~Ratios() {
    std::printf("\nHttpRequest against libcurl (rate ratio, 1.0 = as fast):\n");
    Print("256 MiB body", "BigBody/HttpRequest", "BigBody/libcurl", 0.75);
    // For reference: a caller that knows the size beforehand.
    Print("256 MiB body, reserved", "BigBody/HttpRequest", "BigBody/libcurlReserved", 0);
    Print("small, http", "Small/HttpRequest/http", "Small/libcurl/http", 0.6);
    Print("small, https", "Small/HttpRequest/https", "Small/libcurl/https", 0.6);
    Print("small, http, cookieText", "Small/HttpRequestCookieText/http", "Small/libcurl/http", 0.6);
    Print("small, https, cookieText", "Small/HttpRequestCookieText/https", "Small/libcurl/https",
          0.6);
  }

 private:
  void Print(const char* what, const std::string& ours, const std::string& theirs, double goal) {
    if (!seconds_.count(ours) || !seconds_.count(theirs)) return;
    std::printf("  %-28s %.2fx", what, seconds_[theirs] / seconds_[ours]);
    if (goal > 0) std::printf(" (goal >= %.2fx)", goal);
    std::printf("\n");
  }
  std::map<std::string, double> seconds_;
};

std::size_t AppendBody(char* data, std::size_t, std::size_t size, void* out) {
  auto* body = static_cast<std::vector<std::uint8_t>*>(out);
  body->insert(body->end(), data, data + size);
  return size;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// An easy handle for `url` that appends what it receives to `body`.
Easy NewEasy(const std::string& url, std::vector<std::uint8_t>& body) {
  Easy easy(curl_easy_init());
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  return easy;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BigSettings(benchmark::internal::Benchmark* b) {
  b->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void ReportBigBody(benchmark::State& state, std::uint64_t peak, std::uint64_t before) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["rss_before_MiB"] = static_cast<double>(before) / (1 << 20);
}

void BigBodyHttpRequest(benchmark::State& state) {
  const std::string url = Loopback::Get().Server(false).Url("/big");
  Ratios::Get();
  std::uint64_t peak = 0, before = 0;
  for (auto _ : state) {
    before = StatusBytes("VmRSS");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    web::Bytes body = web::HttpRequest(url);
    Ratios::Get().Record("BigBody/HttpRequest", SecondsSince(start));
    peak = std::max(peak, StatusBytes("VmHWM"));
    if (body.size() != kBigBody) state.SkipWithError("short body");
  }
  ReportBigBody(state, peak, before);
  // The goal: a peak of at most 1.15 x the body + 32 MiB.
  state.counters["peak_goal_MiB"] = (1.15 * static_cast<double>(kBigBody) + (32 << 20)) / (1 << 20);
}
BENCHMARK(BigBodyHttpRequest)->Name("BigBody/HttpRequest")->Apply(BigSettings);

// One easy transfer into memory; with `reserve` the buffer holds the whole body from the start.
void BigBodyCurl(benchmark::State& state, bool reserve) {
  const std::string url = Loopback::Get().Server(false).Url("/big");
  const char* const name = reserve ? "BigBody/libcurlReserved" : "BigBody/libcurl";
  Ratios::Get();
  std::vector<std::uint8_t> body;
  const Easy easy = NewEasy(url, body);
  std::uint64_t peak = 0, before = 0;
  for (auto _ : state) {
    body = std::vector<std::uint8_t>();
    before = StatusBytes("VmRSS");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    if (reserve) body.reserve(kBigBody);
    if (curl_easy_perform(easy.get()) != CURLE_OK || body.size() != kBigBody) {
      state.SkipWithError("transfer failed");
    }
    Ratios::Get().Record(name, SecondsSince(start));
    peak = std::max(peak, StatusBytes("VmHWM"));
  }
  body = std::vector<std::uint8_t>();
  ReportBigBody(state, peak, before);
}
BENCHMARK_CAPTURE(BigBodyCurl, growing, false)->Name("BigBody/libcurl")->Apply(BigSettings);
BENCHMARK_CAPTURE(BigBodyCurl, reserved, true)->Name("BigBody/libcurlReserved")->Apply(BigSettings);

// Makes kSmallCalls sequential calls per iteration after 50 untimed ones, recording the time as
// `name`'s.
template <typename Call>
void TimeSmallCalls(benchmark::State& state, const std::string& name, Call call) {
  for (int i = 0; i < 50; ++i) call();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSmallCalls; ++i) call();
    Ratios::Get().Record(name, SecondsSince(start));
  }
  state.SetItemsProcessed(state.iterations() * kSmallCalls);
}

// kSmallCalls sequential calls, after a few untimed ones that open the connection; with
// `cookie_text` each call supplies an empty cookie text, which keeps the per-user cookie store
// out of the request.
void SmallHttpRequest(benchmark::State& state, bool secure, bool cookie_text) {
  const std::string url = Loopback::Get().Server(secure).Url("/small");
  const std::string name =
      std::string(cookie_text ? "Small/HttpRequestCookieText/" : "Small/HttpRequest/") +
      (secure ? "https" : "http");
  Ratios::Get();
  auto call = [&] {
    web::Text cookies;
    const web::Bytes body = web::HttpRequest(url, 0, {}, cookie_text ? &cookies : nullptr);
    if (body.size() != kSmallBody.size()) state.SkipWithError("short body");
  };
  TimeSmallCalls(state, name, call);
}

void SmallCurl(benchmark::State& state, bool secure) {
  const std::string url = Loopback::Get().Server(secure).Url("/small");
  const std::string name = std::string("Small/libcurl/") + (secure ? "https" : "http");
  Ratios::Get();
  std::vector<std::uint8_t> body;
  const Easy easy = NewEasy(url, body);
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO, kvtest::TestCertificates::Get().CaFile().c_str());
  auto call = [&] {
    body.clear();
    if (curl_easy_perform(easy.get()) != CURLE_OK || body.size() != kSmallBody.size()) {
      state.SkipWithError("transfer failed");
    }
  };
  TimeSmallCalls(state, name, call);
}

void SmallSettings(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK_CAPTURE(SmallCurl, http, false)->Name("Small/libcurl/http")->Apply(SmallSettings);
BENCHMARK_CAPTURE(SmallHttpRequest, http, false, false)
    ->Name("Small/HttpRequest/http")
    ->Apply(SmallSettings);
BENCHMARK_CAPTURE(SmallHttpRequest, http_cookie, false, true)
    ->Name("Small/HttpRequestCookieText/http")
    ->Apply(SmallSettings);
BENCHMARK_CAPTURE(SmallCurl, https, true)->Name("Small/libcurl/https")->Apply(SmallSettings);
BENCHMARK_CAPTURE(SmallHttpRequest, https, true, false)
    ->Name("Small/HttpRequest/https")
    ->Apply(SmallSettings);
BENCHMARK_CAPTURE(SmallHttpRequest, https_cookie, true, true)
    ->Name("Small/HttpRequestCookieText/https")
    ->Apply(SmallSettings);

}  // namespace
