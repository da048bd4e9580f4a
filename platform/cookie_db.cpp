// Every text column is a BLOB so that cookie bytes (code page 936, not UTF-8) come back exactly
// as they went in. All SQL is fixed text with bound parameters; statements are prepared once per
// connection. Writers take the lock up front (BEGIN IMMEDIATE) and wait for it through SQLite's
// busy time-out, so writes from several processes are serialised and none is lost.
#include "platform/cookie_db.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <sys/stat.h>

namespace platform {
namespace {

// Long enough for a burst of writers on a slow machine; a write that waits longer fails.
constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cookies ("
    " domain BLOB NOT NULL, path BLOB NOT NULL, name BLOB NOT NULL, value BLOB NOT NULL,"
    " limit_domain BLOB NOT NULL, expiry INTEGER NOT NULL, creation INTEGER NOT NULL,"
    " host_only INTEGER NOT NULL, secure INTEGER NOT NULL, http_only INTEGER NOT NULL,"
    " PRIMARY KEY (domain, path, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS cookies_by_limit_domain ON cookies (limit_domain, creation);"
    "PRAGMA user_version = 1;";

// Binds parameters to a prepared statement and resets it when the use ends.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  // Binds bytes; they must outlive the use (SQLITE_STATIC). Empty text binds an empty BLOB.
  Use& Bind(int index, std::string_view bytes) {
    if (sqlite3_bind_blob(statement_, index, bytes.empty() ? "" : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_STATIC) != SQLITE_OK) {
      ok_ = false;
    }
    return *this;
  }
  Use& Bind(int index, std::int64_t number) {
    if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK) ok_ = false;
    return *this;
  }
  // Runs one step: SQLITE_ROW, SQLITE_DONE, or an error code (also for a failed bind).
  int Step() { return ok_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
  // Runs the statement to its end; true when it finished without an error.
  bool Run() {
    int rc;
    while ((rc = Step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
  }
  std::string Bytes(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string();
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_;
  bool ok_ = true;
};

// Reads the five columns that both cookie queries end with, from `first` on: expiry, creation,
// host_only, secure, http_only.
void ReadTimesAndFlags(const Use& use, int first, StoredCookie& c) {
  c.expiry = use.Int(first);
  c.creation = use.Int(first + 1);
  c.host_only = use.Int(first + 2) != 0;
  c.secure = use.Int(first + 3) != 0;
  c.http_only = use.Int(first + 4) != 0;
}

// Creates the file when missing and makes it a regular file of ours with mode 0600, before
// SQLite opens it (SQLite gives its -wal and -shm files the same mode).
bool PreparePrivateFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 07777) != 0600) ok = fchmod(fd, 0600) == 0;
  close(fd);
  return ok;
}

bool MakeOneDirectory(const std::string& directory, bool last) {
  if (mkdir(directory.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!last) return true;
  if (st.st_uid != geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || chmod(directory.c_str(), 0700) == 0;
}

}  // namespace

bool MakePrivateDirectory(const std::string& directory) {
  if (directory.empty() || directory.front() != '/') return false;
  std::size_t pos = 1;
  while (pos < directory.size()) {
    std::size_t slash = directory.find('/', pos);
    if (slash == std::string::npos) slash = directory.size();
    if (slash > pos) {
      bool last = directory.find_first_not_of('/', slash) == std::string::npos;
      if (!MakeOneDirectory(directory.substr(0, slash), last)) return false;
    }
    pos = slash + 1;
  }
  return true;
}

void CookieDb::StatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

void CookieDb::ConnectionDeleter::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::unique_ptr<CookieDb> CookieDb::Open(const std::string& path) {
  if (!PreparePrivateFile(path)) return nullptr;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  std::unique_ptr<CookieDb> db(new CookieDb());
  db->db_.reset(raw);  // a failed open still hands back a handle that must be closed
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // NORMAL is safe in WAL mode: a crash of the process loses nothing that was committed.
  if (!db->Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;")) return nullptr;
  if (!db->Exec("BEGIN IMMEDIATE")) return nullptr;
  if (!db->Exec(kSchema) || !db->Exec("COMMIT")) {
    db->Exec("ROLLBACK");
    return nullptr;
  }
  if (!db->Prepare()) return nullptr;
  db->generation_ = SharedCounter::Open(path + ".generation");
  Transaction purge(*db, /*write=*/true);
  auto now = static_cast<std::int64_t>(time(nullptr));
  if (!purge.ok() || !db->PurgeExpired(nullptr, now) || !purge.Commit()) return nullptr;
  return db;
}

CookieDb::~CookieDb() = default;

bool CookieDb::Exec(const char* sql) {
  return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CookieDb::Prepare() {
  struct Entry {
    Statement* statement;
    const char* sql;
  };
  const Entry entries[] = {
      {&begin_read_, "BEGIN"},
      {&begin_write_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
      {&find_,
       "SELECT value, limit_domain, expiry, creation, host_only, secure, http_only FROM cookies"
       " WHERE domain = ?1 AND path = ?2 AND name = ?3"},
      {&remove_, "DELETE FROM cookies WHERE domain = ?1 AND path = ?2 AND name = ?3"},
      {&insert_,
       "INSERT INTO cookies (domain, path, name, value, limit_domain, expiry, creation,"
       " host_only, secure, http_only) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"},
      {&by_domains_,
       "SELECT domain, path, name, value, expiry, creation, host_only, secure, http_only"
       " FROM cookies WHERE expiry > ?1 AND domain IN (?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
      {&purge_all_, "DELETE FROM cookies WHERE expiry <= ?1"},
      {&purge_in_, "DELETE FROM cookies WHERE limit_domain = ?2 AND expiry <= ?1"},
      {&count_all_, "SELECT count(*) FROM cookies"},
      {&count_in_, "SELECT count(*) FROM cookies WHERE limit_domain = ?1"},
      {&oldest_all_, "SELECT domain, path, name, creation FROM cookies ORDER BY creation LIMIT 1"},
      {&oldest_in_,
       "SELECT domain, path, name, creation FROM cookies WHERE limit_domain = ?1"
       " ORDER BY creation LIMIT 1"},
  };
  for (const Entry& e : entries) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), e.sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(raw);
      return false;
    }
    e.statement->reset(raw);
  }
  return true;
}

std::optional<std::uint64_t> CookieDb::Generation() const {
  if (!generation_) return std::nullopt;
  return generation_->Load();
}

void CookieDb::Changed() {
  if (sqlite3_changes(db_.get()) == 0) return;
  if (in_transaction_) {
    changed_in_transaction_ = true;
  } else if (generation_) {
    generation_->Increment();
  }
}

CookieDb::Transaction::Transaction(CookieDb& db, bool write) : db_(db) {
  began_ = Use(write ? db.begin_write_.get() : db.begin_read_.get()).Run();
  if (began_) {
    db_.in_transaction_ = true;
    db_.changed_in_transaction_ = false;
  }
}

CookieDb::Transaction::~Transaction() {
  if (began_ && !done_) {
    Use(db_.rollback_.get()).Run();
    db_.in_transaction_ = false;
  }
}

bool CookieDb::Transaction::Commit() {
  if (!began_ || done_) return false;
  done_ = Use(db_.commit_.get()).Run();
  if (done_) {
    db_.in_transaction_ = false;
    // Moved on only after the commit, so a process that sees the new number reads the change.
    if (db_.changed_in_transaction_ && db_.generation_) db_.generation_->Increment();
  }
  return done_;
}

bool CookieDb::Find(std::string_view domain, std::string_view path, std::string_view name,
                    std::optional<StoredCookie>& found) {
  Use use(find_.get());
  use.Bind(1, domain).Bind(2, path).Bind(3, name);
  int rc = use.Step();
  found.reset();
  if (rc == SQLITE_ROW) {
    StoredCookie c;
    c.domain = domain;
    c.path = path;
    c.name = name;
    c.value = use.Bytes(0);
    c.limit_domain = use.Bytes(1);
    ReadTimesAndFlags(use, 2, c);
    found = std::move(c);
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool CookieDb::Remove(std::string_view domain, std::string_view path, std::string_view name) {
  Use use(remove_.get());
  if (!use.Bind(1, domain).Bind(2, path).Bind(3, name).Run()) return false;
  Changed();
  return true;
}

bool CookieDb::Insert(const StoredCookie& c) {
  Use use(insert_.get());
  use.Bind(1, c.domain).Bind(2, c.path).Bind(3, c.name).Bind(4, c.value).Bind(5, c.limit_domain);
  use.Bind(6, c.expiry).Bind(7, c.creation);
  use.Bind(8, std::int64_t{c.host_only}).Bind(9, std::int64_t{c.secure});
  use.Bind(10, std::int64_t{c.http_only});
  if (!use.Run()) return false;
  Changed();
  return true;
}

bool CookieDb::CollectDomains(const std::vector<std::string_view>& domains, std::int64_t now,
                              std::vector<StoredCookie>& out) {
  // One statement takes up to kPerQuery domains and reads one state of the file by itself; a
  // host with more labels than that needs a transaction around the queries.
  constexpr std::size_t kPerQuery = 8;
  std::optional<Transaction> tx;
  if (domains.size() > kPerQuery) {
    tx.emplace(*this, /*write=*/false);
    if (!tx->ok()) return false;
  }
  for (std::size_t first = 0; first < domains.size(); first += kPerQuery) {
    Use use(by_domains_.get());
    use.Bind(1, now);
    std::size_t count = std::min(kPerQuery, domains.size() - first);
    for (std::size_t i = 0; i < count; ++i) use.Bind(static_cast<int>(i) + 2, domains[first + i]);
    int rc;
    while ((rc = use.Step()) == SQLITE_ROW) {
      StoredCookie c;
      c.domain = use.Bytes(0);
      c.path = use.Bytes(1);
      c.name = use.Bytes(2);
      c.value = use.Bytes(3);
      ReadTimesAndFlags(use, 4, c);
      out.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) return false;
  }
  return !tx || tx->Commit();
}

bool CookieDb::PurgeExpired(const std::string* limit_domain, std::int64_t now) {
  Use use(limit_domain ? purge_in_.get() : purge_all_.get());
  use.Bind(1, now);
  if (limit_domain) use.Bind(2, *limit_domain);
  if (!use.Run()) return false;
  Changed();
  return true;
}

bool CookieDb::Count(const std::string* limit_domain, std::int64_t& count) {
  Use use(limit_domain ? count_in_.get() : count_all_.get());
  if (limit_domain) use.Bind(1, *limit_domain);
  if (use.Step() != SQLITE_ROW) return false;
  count = use.Int(0);
  return true;
}

bool CookieDb::Oldest(const std::string* limit_domain, std::optional<StoredCookie>& oldest) {
  Use use(limit_domain ? oldest_in_.get() : oldest_all_.get());
  if (limit_domain) use.Bind(1, *limit_domain);
  int rc = use.Step();
  oldest.reset();
  if (rc == SQLITE_ROW) {
    StoredCookie c;
    c.domain = use.Bytes(0);
    c.path = use.Bytes(1);
    c.name = use.Bytes(2);
    c.creation = use.Int(3);
    oldest = std::move(c);
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace platform
