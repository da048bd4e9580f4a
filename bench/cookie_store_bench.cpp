// The cost of the cookie store on a loaded store (3,000 persistent cookies over 300 domains), side
// by side with the raw SQLite work underneath: one read (InternetGetCookieExA) against one indexed
// SELECT, one write (InternetSetCookieA) against one INSERT OR REPLACE in a transaction. Then
// 1,000 small loopback requests that send and set cookies against the same requests with
// INTERNET_FLAG_NO_COOKIES and no Set-Cookie: what the store adds to a request.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/cookie_jar.h"
#include "platform/cookie_store.h"
#include "platform/internet.h"
#include "platform/shared_counter.h"
#include "tests/support/http_test_server.h"
#include "tests/support/internet_fetch.h"

namespace {

constexpr int kDomains = 300;
constexpr int kPerDomain = 10;

// The host of the d-th domain of the loaded store.
std::string DomainHost(std::size_t d) {
  return "www" + std::to_string(d) + ".site" + std::to_string(d) + ".com";
}

std::string DomainUrl(int d) {
  return "http://" + DomainHost(static_cast<std::size_t>(d)) + "/app/";
}

// A data directory of its own, filled once for all benchmarks of the run.
class LoadedStore {
 public:
  static LoadedStore& Get() {
    static LoadedStore store;
    return store;
  }
  ~LoadedStore() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  bool ok() const { return ok_; }

 private:
  LoadedStore() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kv-cookie-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    for (int d = 0; d < kDomains; ++d) {
      std::string url = DomainUrl(d);
      for (int i = 0; i < kPerDomain; ++i) {
        std::string data = "value" + std::to_string(i) + "-abcdefghijklmnop; path=/" +
                           (i % 2 ? "app" : "") + "; expires=Sun, 8-Aug-2088 8:0:0 GMT" +
                           (i % 3 ? "" : "; HttpOnly");
        std::string name = std::string("c").append(std::to_string(i));
        if (!platform::InternetSetCookieA(url.c_str(), name.c_str(), data.c_str())) {
          return;
        }
      }
    }
    ok_ = true;
  }

  std::string root_;
  bool ok_ = false;
};

void BM_StoreRead(benchmark::State& state) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  std::vector<std::string> urls;
  for (int d = 0; d < kDomains; ++d) urls.push_back(DomainUrl(d) + "page");
  std::vector<char> buffer(8192);
  std::size_t i = 0;
  for (auto _ : state) {
    platform::DWORD size = static_cast<platform::DWORD>(buffer.size());
    bool ok = platform::InternetGetCookieExA(urls[i++ % urls.size()].c_str(), "", buffer.data(),
                                             &size, platform::INTERNET_COOKIE_HTTPONLY, nullptr);
    if (!ok || size == 0) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_StoreRead);

// The same read when another process has just changed the file, so that it is read afresh.
void BM_StoreReadAfterAnotherProcessWrote(benchmark::State& state) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  auto generation = platform::SharedCounter::Open(platform::CookieStorePath() + ".generation");
  if (!generation) return state.SkipWithError("no generation file");
  std::vector<char> buffer(8192);
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    generation->Increment();
    std::string url = DomainUrl(static_cast<int>(i++ % kDomains)) + "page";
    state.ResumeTiming();
    platform::DWORD size = static_cast<platform::DWORD>(buffer.size());
    if (!platform::InternetGetCookieExA(url.c_str(), "", buffer.data(), &size,
                                        platform::INTERNET_COOKIE_HTTPONLY, nullptr)) {
      return state.SkipWithError("read failed");
    }
  }
}
BENCHMARK(BM_StoreReadAfterAnotherProcessWrote);

void BM_StoreWrite(benchmark::State& state) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  std::size_t i = 0;
  for (auto _ : state) {
    int d = static_cast<int>(i % kDomains);
    std::string data = "new" + std::to_string(i) + "; path=/; expires=Sun, 8-Aug-2088 8:0:0 GMT";
    ++i;
    if (!platform::InternetSetCookieA(DomainUrl(d).c_str(), "c0", data.c_str())) {
      return state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_StoreWrite);

// The raw library underneath, on the same file: what any SQLite-backed store must pay.
class RawDb {
 public:
  RawDb() {
    if (!LoadedStore::Get().ok()) return;
    std::string path = platform::CookieStorePath();
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    ok_ = sqlite3_prepare_v2(db_, "SELECT name, value FROM cookies WHERE domain = ?1", -1, &select_,
                             nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_,
                             "INSERT OR REPLACE INTO cookies VALUES"
                             " (?1, '/', 'raw', ?2, ?1, 3742790400, 1, 1, 0, 0)",
                             -1, &upsert_, nullptr) == SQLITE_OK;
  }
  ~RawDb() {
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    sqlite3_close(db_);
  }
  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }
  sqlite3_stmt* select() const { return select_; }
  sqlite3_stmt* upsert() const { return upsert_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  bool ok_ = false;
};

void BM_RawSqliteSelect(benchmark::State& state) {
  RawDb raw;
  if (!raw.ok()) return state.SkipWithError("raw database not open");
  std::size_t i = 0;
  for (auto _ : state) {
    std::string domain = DomainHost(i % kDomains);
    ++i;
    sqlite3_bind_blob(raw.select(), 1, domain.data(), static_cast<int>(domain.size()),
                      SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(raw.select()) == SQLITE_ROW) ++rows;
    sqlite3_reset(raw.select());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RawSqliteSelect);

void BM_RawSqliteUpsert(benchmark::State& state) {
  RawDb raw;
  if (!raw.ok()) return state.SkipWithError("raw database not open");
  std::size_t i = 0;
  for (auto _ : state) {
    std::string domain = DomainHost(i % kDomains);
    std::string value = "raw" + std::to_string(i);
    ++i;
    sqlite3_exec(raw.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_blob(raw.upsert(), 1, domain.data(), static_cast<int>(domain.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(raw.upsert(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_step(raw.upsert());
    sqlite3_reset(raw.upsert());
    sqlite3_exec(raw.db(), "COMMIT", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_RawSqliteUpsert);

// A loopback server with three routes: no cookies, the same cookies set again on every response
// (a session id and a preference, the usual case), and a persistent cookie whose value changes on
// every response (each one a write to the file).
class LoopbackServer {
 public:
  static LoopbackServer& Get() {
    static LoopbackServer server;
    return server;
  }
  kvtest::TestHttpServer& server() { return *server_; }

 private:
  LoopbackServer() : server_(std::make_unique<kvtest::TestHttpServer>()) {
    server_->Serve("/plain", kvtest::Reply::Text("small body"));
    server_->Serve("/same", kvtest::Reply::Text("small body")
                                .WithHeader("Set-Cookie", "sid=0123456789abcdef; Path=/; HttpOnly")
                                .WithHeader("Set-Cookie",
                                            "lang=en; Path=/; Expires=Sun, 8-Aug-2088 8:0:0 GMT"));
    server_->Handle("/changing", [this](const kvtest::RecordedRequest&) {
      return kvtest::Reply::Text("small body")
          .WithHeader("Set-Cookie",
                      "visits=" + std::to_string(++visits_) + "; Path=/; Max-Age=3600");
    });
    // The host's own cookies, sent with every request that does not refuse them.
    std::string url = server_->Url("/");
    for (int i = 0; i < 8; ++i) {
      std::string name = std::string("k").append(std::to_string(i));
      platform::InternetSetCookieA(url.c_str(), name.c_str(),
                                   "value-of-some-length; Path=/; Max-Age=86400");
    }
  }

  std::unique_ptr<kvtest::TestHttpServer> server_;
  std::atomic<int> visits_{0};
};

void RunRequests(benchmark::State& state, const char* path, platform::DWORD flags,
                 const std::string& headers = {}) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  kvtest::TestHttpServer& server = LoopbackServer::Get().server();
  for (auto _ : state) {
    if (kvtest::FetchBody(server, path, flags, headers).empty()) {
      return state.SkipWithError("request failed");
    }
  }
}

// The store's own share of one such request: the Cookie header for the URL and the two
// Set-Cookie values of the "/same" route.
void BM_StoreWorkOfOneRequest(benchmark::State& state) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  std::string url = LoopbackServer::Get().server().Url("/same");
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::CookieHeaderFor(url));
    platform::StoreSetCookie(url, "sid=0123456789abcdef; Path=/; HttpOnly");
    platform::StoreSetCookie(url, "lang=en; Path=/; Expires=Sun, 8-Aug-2088 8:0:0 GMT");
  }
}
BENCHMARK(BM_StoreWorkOfOneRequest);

void BM_RequestsWithoutCookies(benchmark::State& state) {
  RunRequests(state, "/plain", platform::INTERNET_FLAG_NO_COOKIES);
}
BENCHMARK(BM_RequestsWithoutCookies)->Iterations(1000)->Repetitions(5)->UseRealTime();

void BM_RequestsSendingAndSettingCookies(benchmark::State& state) {
  RunRequests(state, "/same", 0);
}
BENCHMARK(BM_RequestsSendingAndSettingCookies)->Iterations(1000)->Repetitions(5)->UseRealTime();

// The control: the same bytes on the wire as the request above (the Cookie line written by the
// caller, the same Set-Cookie lines coming back), with the store left out.
void BM_RequestsSameTrafficWithoutTheStore(benchmark::State& state) {
  if (!LoadedStore::Get().ok()) return state.SkipWithError("store not loaded");
  std::string cookies = platform::CookieHeaderFor(LoopbackServer::Get().server().Url("/same"));
  RunRequests(state, "/same", platform::INTERNET_FLAG_NO_COOKIES, "Cookie: " + cookies);
}
BENCHMARK(BM_RequestsSameTrafficWithoutTheStore)->Iterations(1000)->Repetitions(5)->UseRealTime();

void BM_RequestsSendingAndChangingCookies(benchmark::State& state) {
  RunRequests(state, "/changing", 0);
}
BENCHMARK(BM_RequestsSendingAndChangingCookies)->Iterations(1000)->Repetitions(5)->UseRealTime();

}  // namespace
