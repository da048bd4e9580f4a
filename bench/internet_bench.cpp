// The request layer against plain libcurl in the same run, on loopback servers of this process:
//   BigBody/*:   a 256 MiB body read 1024 bytes at a time into the caller's buffer, against one
//                libcurl easy transfer into memory (goal: >= 0.8x the throughput, and no more
//                than 32 MiB of memory above the caller's buffer at any time: extra_peak_MiB is
//                the kernel's peak resident size during the transfer minus the size before it).
//   SmallGets/*: small GETs, each with its own open/connect/request/send/read/close, against one
//                reused easy handle (goal: >= 0.7x the request rate), for http and https.
// The ratios are printed after the last benchmark; with --benchmark_repetitions=N they compare
// median rates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "platform/internet.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_tls.h"

namespace {

using namespace platform;

constexpr std::size_t kBigBody = std::size_t{256} << 20;
constexpr std::size_t kSmallBody = 100;
constexpr int kSmallGets = 5000;

struct Servers {
  Servers() {
    for (kvtest::TestHttpServer* server : {&http, &https}) {
      server->Serve("/big", kvtest::Reply::Generated(kBigBody));
      server->Serve("/small", kvtest::Reply::Text(std::string(kSmallBody, 's')));
    }
  }
  kvtest::ScopedTrustTestCa trust;
  kvtest::TestHttpServer http;
  kvtest::TestHttpServer https{kvtest::TestCertificates::Get().Server()};
};

Servers& GetServers() {
  static Servers servers;
  return servers;
}

kvtest::TestHttpServer& Server(bool tls) { return tls ? GetServers().https : GetServers().http; }

// Resident memory of the process now, in bytes.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Records rates per benchmark name and prints layer/libcurl ratios of the medians at exit.
struct Ratios {
  std::map<std::string, std::vector<double>> rates;
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  ~Ratios() {
    std::fprintf(stderr, "\nratios of median rates (layer / plain libcurl):\n");
    for (const auto& [name, layer] : rates) {
      const std::string::size_type at = name.find("/Layer");
      if (at == std::string::npos) continue;
      auto base = rates.find(name.substr(0, at) + "/Libcurl" + name.substr(at + 6));
      if (base != rates.end() && Median(base->second) > 0) {
        std::fprintf(stderr, "  %-24s %.2fx\n", name.c_str(), Median(layer) / Median(base->second));
      }
    }
  }
};
Ratios ratios;

// The caller's buffer for the big body, its pages touched once: first-touch page faults cost as
// much as the whole transfer on some virtual machines and would drown both sides' figures.
std::vector<char>& CallerBuffer() {
  static std::vector<char> buffer = [] {
    std::vector<char> touched(kBigBody, 1);
    touched.clear();  // keeps the capacity and its pages
    return touched;
  }();
  return buffer;
}

// Peak resident memory of one transfer above what the caller's buffer holds: the kernel's
// high-water mark is reset before the transfer and read after it.
class PeakTracker {
 public:
  PeakTracker() {
    std::ofstream("/proc/self/clear_refs") << "5";
    baseline_ = ResidentBytes();
  }
  // Peak resident bytes since construction above the baseline (which holds the caller's
  // buffer already).
  std::size_t ExtraPeak() const {
    const std::size_t peak = PeakResident();
    return peak > baseline_ ? peak - baseline_ : 0;
  }
  static std::size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

 private:
  std::size_t baseline_ = 0;
};

std::size_t Append(char* data, std::size_t, std::size_t size, void* target) {
  static_cast<std::vector<char>*>(target)->insert(static_cast<std::vector<char>*>(target)->end(),
                                                  data, data + size);
  return size;
}

// An easy handle for `path` on the http or https server that appends what it receives to `body`.
CURL* NewEasy(bool tls, const char* path, std::vector<char>& body) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, Server(tls).Url(path).c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (tls) curl_easy_setopt(easy, CURLOPT_CAINFO, kvtest::TestCertificates::Get().CaFile().c_str());
  return easy;
}

// One request through the layer, reading the body into `body` in 1024-byte pieces.
bool LayerGet(bool tls, const char* path, std::vector<char>& body) {
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection =
      InternetConnectA(session, "127.0.0.1", static_cast<INTERNET_PORT>(Server(tls).Port()),
                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE |
                      (tls ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
  HINTERNET request =
      HttpOpenRequestA(connection, "GET", path, "HTTP/1.1", nullptr, nullptr, flags, 0);
  bool ok = HttpSendRequestA(request, nullptr, 0, nullptr, 0) != kFalse;
  char chunk[1024];
  DWORD count = 0;
  while (ok && InternetReadFile(request, chunk, sizeof chunk, &count) && count > 0) {
    body.insert(body.end(), chunk, chunk + count);
  }
  char headers[5000];
  DWORD length = sizeof headers;
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers, &length, nullptr);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return ok;
}

// Transfers the big body into the caller's buffer with `get(tls, body)` once per iteration,
// keeping the worst peak above the buffer.
template <typename Get>
void BigBody(benchmark::State& state, Get get) {
  const bool tls = state.range(0) != 0;
  std::size_t worst = 0;
  for (auto _ : state) {
    std::vector<char>& body = CallerBuffer();
    body.clear();
    PeakTracker peak;
    if (!get(tls, body) || body.size() != kBigBody) {
      state.SkipWithError("transfer failed");
      break;
    }
    worst = std::max(worst, peak.ExtraPeak());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
  state.counters["extra_peak_MiB"] = static_cast<double>(worst) / (1 << 20);
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakTracker::PeakResident()) / (1 << 20);
}

void BigBodyLayer(benchmark::State& state) {
  BigBody(state, [](bool tls, std::vector<char>& body) { return LayerGet(tls, "/big", body); });
}

void BigBodyLibcurl(benchmark::State& state) {
  BigBody(state, [](bool tls, std::vector<char>& body) {
    CURL* easy = NewEasy(tls, "/big", body);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return result == CURLE_OK;
  });
}

void SmallGetsLayer(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  std::vector<char> body;
  LayerGet(tls, "/small", body);  // the first connection is not what is measured
  for (auto _ : state) {
    body.clear();
    if (!LayerGet(tls, "/small", body) || body.size() != kSmallBody) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void SmallGetsLibcurl(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  std::vector<char> body;
  CURL* easy = NewEasy(tls, "/small", body);
  curl_easy_perform(easy);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body.size() != kSmallBody) {
      state.SkipWithError("request failed");
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations());
}

// Registers each pair in the order run, keeping every benchmark's rate for the ratio table.
const bool registered = [] {
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&);
    int tls;
    int iterations;
  };
  const Entry kEntries[] = {
      {"BigBody/Libcurl/http", &BigBodyLibcurl, 0, 3},
      {"BigBody/Layer/http", &BigBodyLayer, 0, 3},
      {"BigBody/Libcurl/https", &BigBodyLibcurl, 1, 2},
      {"BigBody/Layer/https", &BigBodyLayer, 1, 2},
      {"SmallGets/Libcurl/http", &SmallGetsLibcurl, 0, kSmallGets},
      {"SmallGets/Layer/http", &SmallGetsLayer, 0, kSmallGets},
      {"SmallGets/Libcurl/https", &SmallGetsLibcurl, 1, kSmallGets},
      {"SmallGets/Layer/https", &SmallGetsLayer, 1, kSmallGets},
  };
  for (const Entry& entry : kEntries) {
    const std::string name = entry.name;
    auto run = entry.run;
    benchmark::RegisterBenchmark(
        name.c_str(),
        [name, run](benchmark::State& state) {
          const auto start = std::chrono::steady_clock::now();
          run(state);
          const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
          ratios.rates[name].push_back(static_cast<double>(state.iterations()) / took.count());
        })
        ->Arg(entry.tls)
        ->Iterations(entry.iterations)
        ->Unit(entry.iterations > 10 ? benchmark::kMicrosecond : benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
