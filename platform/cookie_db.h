// The persistent cookies in one SQLite file shared by every process of the user: WAL mode with a
// busy time-out, one transaction per store operation, nothing cached between operations.
// One CookieDb is used by one thread at a time (the cookie store serialises its use).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Creates `directory` and its missing parents with mode 0700, and makes an existing last
// component 0700 as well. Returns false when that is not possible or it is not our directory.
bool MakePrivateDirectory(const std::string& directory);

class CookieDb {
 public:
  // Opens (creating when needed) the database at `path`, whose directory must exist: the file is
  // made 0600 and put in WAL mode. Returns nullptr when it cannot be opened or set up.
  static std::unique_ptr<CookieDb> Open(const std::string& path);
  ~CookieDb();
  CookieDb(const CookieDb&) = delete;
  CookieDb& operator=(const CookieDb&) = delete;

  // A transaction, rolled back when it is destroyed without Commit. A write transaction takes
  // the file's write lock at once, so its reads and writes see and change one state.
  class Transaction {
   public:
    Transaction(CookieDb& db, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // True when the transaction began.
    bool ok() const { return began_; }
    // Commits; true on success.
    bool Commit();

   private:
    CookieDb& db_;
    bool began_ = false;
    bool done_ = false;
  };

  // Every method returns false when the database fails; the caller then abandons the operation.

  // Sets `found` to the unexpired or expired cookie with this domain, path and name, if any.
  bool Find(std::string_view domain, std::string_view path, std::string_view name,
            std::optional<StoredCookie>& found);
  // Removes the cookie with this domain, path and name, if any.
  bool Remove(std::string_view domain, std::string_view path, std::string_view name);
  // Inserts `cookie`; the caller has removed any cookie with the same domain, path and name.
  bool Insert(const StoredCookie& cookie);
  // Appends the cookies whose domain is one of `domains` and that expire after `now` to `out`,
  // all read from one state of the file (limit_domain is left empty: reads do not need it).
  bool CollectDomains(const std::vector<std::string_view>& domains, std::int64_t now,
                      std::vector<StoredCookie>& out);
  // Removes the cookies that expired at or before `now` (within `limit_domain` when given).
  bool PurgeExpired(const std::string* limit_domain, std::int64_t now);
  // Sets `count` to the number of cookies (within `limit_domain` when given).
  bool Count(const std::string* limit_domain, std::int64_t& count);
  // Sets `oldest` to the domain, path, name and creation of the oldest cookie (within
  // `limit_domain` when given); nothing when there is none.
  bool Oldest(const std::string* limit_domain, std::optional<StoredCookie>& oldest);

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  struct ConnectionDeleter {
    void operator()(sqlite3* db) const;
  };

  CookieDb() = default;
  bool Prepare();
  bool Exec(const char* sql);

  std::unique_ptr<sqlite3, ConnectionDeleter> db_;
  Statement begin_read_, begin_write_, commit_, rollback_;
  Statement find_, remove_, insert_, by_domains_;
  Statement purge_all_, purge_in_, count_all_, count_in_, oldest_all_, oldest_in_;
};

}  // namespace platform
