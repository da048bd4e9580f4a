// The cost of the cookie store on a loaded store (3,000 persistent cookies over 300 domains), side
// by side with the raw SQLite work underneath: one read (InternetGetCookieExA) against one indexed
// SELECT, one write (InternetSetCookieA) against one INSERT OR REPLACE in a transaction.
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/cookie_store.h"

namespace {

constexpr int kDomains = 300;
constexpr int kPerDomain = 10;

std::string DomainUrl(int d) {
  return "http://www" + std::to_string(d) + ".site" + std::to_string(d) + ".com/app/";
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
    std::string domain =
        "www" + std::to_string(i % kDomains) + ".site" + std::to_string(i % kDomains) + ".com";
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
    std::string domain =
        "www" + std::to_string(i % kDomains) + ".site" + std::to_string(i % kDomains) + ".com";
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

}  // namespace
