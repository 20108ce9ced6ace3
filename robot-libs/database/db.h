// The database layer of the record store over MariaDB Connector/C: a pool
// of connections to a MySQL-compatible server, prepared statements in the
// binary protocol (floats and blobs exact, times to the microsecond), strict
// SQL mode on every session, and tables made and extended from a model's
// column table.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/database/dsn.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/orm/value.h"
#include "robot-libs/utils/error.h"

namespace tallowin::database {

class Conn;

// The rows of a plain query, each a list of cells in the select order.
using Rows = std::vector<std::vector<orm::Value>>;

// How a batch of rows is inserted.
enum class InsertMode {
  kRowByRow,  // one prepared INSERT executed once per row
  kMultiRow,  // one INSERT ... VALUES (...),(...) per batch
  kArray,     // one INSERT executed over arrays of the batch's values (MariaDB's
              // bulk protocol; a server without it gets kMultiRow)
};

namespace internal {
// The rows a Find fills: `next` adds one and gives its address.
struct RowSink {
  void* state;
  void* (*next)(void* state);
};
}  // namespace internal

class DB;

// One connection of the pool, held for a series of statements (and
// transactions). Returned to the pool when it goes; a transaction still open
// then is rolled back.
class Session {
 public:
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  Error Ping();
  // Runs a statement with "?" placeholders and the values bound to them.
  Error Exec(std::string_view sql, const std::vector<orm::Value>& params = {});
  // Runs a query and returns its rows.
  Result<Rows> Query(std::string_view sql, const std::vector<orm::Value>& params = {});
  // Rows affected by the last Exec or insert.
  uint64_t RowsAffected() const;

  Error Begin();
  Error Commit();
  Error Rollback();

  // Creates the table if it is missing, else adds the columns and named
  // indexes it lacks; existing columns are left as they are.
  Error AutoMigrate(const orm::Table& table);

  // Inserts one row. A zero auto-increment key is left to the database and
  // the new key written into the row.
  template <orm::Model M>
  Error Create(M& row) {
    return Insert(M::Table(), &row, sizeof(M), 1, InsertMode::kRowByRow, 1);
  }
  // Inserts rows in batches of `batch` rows, in one transaction (unless one
  // is open already), so a failure leaves none of them. Zero auto-increment
  // keys are left to the database and the keys it gives written back.
  template <orm::Model M>
  Error CreateInBatches(std::span<M> rows, size_t batch, InsertMode mode = InsertMode::kMultiRow) {
    return Insert(M::Table(), rows.data(), sizeof(M), rows.size(), mode, batch);
  }

  // The rows matching the query, in the server's order.
  template <orm::Model M>
  Result<std::vector<M>> Find(const orm::Query& query) {
    std::vector<M> out;
    internal::RowSink sink{&out, [](void* s) -> void* { return &static_cast<std::vector<M>*>(s)->emplace_back(); }};
    if (Error e = Select(M::Table(), query, /*first=*/false, sink)) return e;
    return out;
  }
  // The first matching row by primary key, or none.
  template <orm::Model M>
  Result<std::optional<M>> First(const orm::Query& query) {
    std::vector<M> out;
    internal::RowSink sink{&out, [](void* s) -> void* { return &static_cast<std::vector<M>*>(s)->emplace_back(); }};
    if (Error e = Select(M::Table(), query, /*first=*/true, sink)) return e;
    if (out.empty()) return std::optional<M>();
    return std::optional<M>(std::move(out.front()));
  }

  // The untyped forms of the templates above.
  Error Insert(const orm::Table& table, void* rows, size_t stride, size_t count, InsertMode mode, size_t batch);
  Error Select(const orm::Table& table, const orm::Query& query, bool first, internal::RowSink sink);

 private:
  friend class DB;
  Session(DB* db, std::unique_ptr<Conn> conn);
  void Release();

  DB* db_ = nullptr;
  std::unique_ptr<Conn> conn_;
};

class DB {
 public:
  // Opens the first connection (which also checks that the server answers).
  static Result<std::unique_ptr<DB>> Open(const Config& config);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  void SetMaxIdleConns(int n);
  void SetMaxOpenConns(int n);
  const Config& config() const { return config_; }

  // A connection of the pool: an idle one, a new one while fewer than the
  // open limit are open, else the next one given back.
  Result<Session> Acquire();

  // One-statement forms, each on a connection of the pool.
  Error Ping();
  Error Exec(std::string_view sql, const std::vector<orm::Value>& params = {});
  Result<Rows> Query(std::string_view sql, const std::vector<orm::Value>& params = {});
  Error AutoMigrate(const orm::Table& table);
  template <orm::Model M>
  Error Create(M& row) {
    Result<Session> s = Acquire();
    return s ? s->Create(row) : s.error();
  }
  template <orm::Model M>
  Error CreateInBatches(std::span<M> rows, size_t batch, InsertMode mode = InsertMode::kMultiRow) {
    Result<Session> s = Acquire();
    return s ? s->CreateInBatches(rows, batch, mode) : s.error();
  }
  template <orm::Model M>
  Result<std::vector<M>> Find(const orm::Query& query) {
    Result<Session> s = Acquire();
    if (!s) return s.error();
    return s->Find<M>(query);
  }
  template <orm::Model M>
  Result<std::optional<M>> First(const orm::Query& query) {
    Result<Session> s = Acquire();
    if (!s) return s.error();
    return s->First<M>(query);
  }

 private:
  friend class Session;
  explicit DB(const Config& config);
  void GiveBack(std::unique_ptr<Conn> conn);

  Config config_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;
};

}  // namespace tallowin::database
