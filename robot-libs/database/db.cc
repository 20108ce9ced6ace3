/*
 * Pools connections to a MySQL or MariaDB server and runs SQL, row inserts, row reads and schema
 * updates over them. A DB lends a connection out as a Session, whose end hands it back; the DB
 * methods near the end do this for a single call. Statements with values go through the
 * connection's cache of prepared statements, with the values bound from slots or column arrays,
 * and result cells are read through slots bound once per query. What is needed of a table is
 * worked out on its first use and then shared between sessions.
 */
#include "robot-libs/database/db.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "robot-libs/database/bind.h"
#include "robot-libs/database/conn.h"
#include "robot-libs/orm/ddl.h"

namespace tallowin::database {
namespace {

using internal::ParamSlot;
using internal::ResultSlot;

// The most placeholders one statement may hold.
constexpr size_t kMaxPlaceholders = 65535;

// What the layer needs of a table, worked out once per column table.
struct TableInfo {
  // Set when the table cannot be used; the fields below may then be only partly filled, so callers
  // check this first.
  Error error;
  orm::TableDef def;
  std::string columns;      // "`a`,`b`,..."
  std::string insert_head;  // "INSERT INTO `t` (`a`,`b`) VALUES "
  std::string row_marks;    // "(?,?)"
  int auto_increment = -1;  // index of the auto-increment column
  // Empty without a primary key; a key of two columns gives " ORDER BY `a`,`b`".
  std::string key_order;    // " ORDER BY `id`" or ""
  // Same order as `columns`, so names[i] belongs to result slot i.
  std::vector<std::string> names;
};

// The returned reference outlives the lock: each entry sits in its own heap object, is never
// erased, and is not changed once built. The key is the address of the column array, not the
// table's name, so that array must stay in place and unchanged for as long as the program uses it.
const TableInfo& InfoOf(const orm::Table& table) {
  static std::mutex mu;
  static std::map<const orm::Column*, std::unique_ptr<TableInfo>> cache;
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<TableInfo>& slot = cache[table.columns.data()];
  if (slot) return *slot;
  slot = std::make_unique<TableInfo>();
  TableInfo& info = *slot;
  Result<orm::TableDef> def = orm::DefineTable(table);
  if (!def) {
    // The failed entry stays in the cache, so later calls for this table get the same error
    // without defining it again.
    info.error = def.error();
    return info;
  }
  info.def = *def;
  std::string marks = "(";
  for (size_t i = 0; i < info.def.columns.size(); ++i) {
    const orm::ColumnDef& c = info.def.columns[i];
    info.columns += (i ? "," : "") + orm::QuoteIdentifier(c.name);
    marks += i ? ",?" : "?";
    info.names.push_back(c.name);
    if (c.tag.auto_increment) {
      // KeyOf and SetKey rely on this check: their default branch treats whatever is left as a
      // uint64_t.
      if (c.column->kind != orm::Kind::kInt64 && c.column->kind != orm::Kind::kInt32 &&
          c.column->kind != orm::Kind::kUint64 && c.column->kind != orm::Kind::kUint32) {
        info.error =
            Errorf("table %s: auto-increment column %s is not an integer", info.def.name.c_str(), c.name.c_str());
        return info;
      }
      info.auto_increment = static_cast<int>(i);
    }
  }
  info.row_marks = marks + ")";
  info.insert_head = "INSERT INTO " + orm::QuoteIdentifier(info.def.name) + " (" + info.columns + ") VALUES ";
  if (!info.def.primary_key.empty()) {
    info.key_order = " ORDER BY ";
    for (size_t i = 0; i < info.def.primary_key.size(); ++i) {
      info.key_order += (i ? "," : "") + orm::QuoteIdentifier(info.def.primary_key[i]);
    }
  }
  return info;
}

// The auto-increment key of a row as a number, and setting it.
uint64_t KeyOf(const orm::Column& c, const void* row) {
  // Only zero matters to Insert, as "no key yet". A negative key stays nonzero when widened: an
  // int32 of -1 becomes 18446744073709551615, so it counts as a key of the row's own.
  const void* m = c.Field(row);
  switch (c.kind) {
    case orm::Kind::kInt32: return static_cast<uint64_t>(*static_cast<const int32_t*>(m));
    case orm::Kind::kUint32: return *static_cast<const uint32_t*>(m);
    case orm::Kind::kInt64: return static_cast<uint64_t>(*static_cast<const int64_t*>(m));
    default: return *static_cast<const uint64_t*>(m);
  }
}

void SetKey(const orm::Column& c, void* row, uint64_t v) {
  void* m = c.field(row);
  switch (c.kind) {
    case orm::Kind::kInt32: *static_cast<int32_t*>(m) = static_cast<int32_t>(v); break;
    case orm::Kind::kUint32: *static_cast<uint32_t*>(m) = static_cast<uint32_t>(v); break;
    case orm::Kind::kInt64: *static_cast<int64_t*>(m) = static_cast<int64_t>(v); break;
    default: *static_cast<uint64_t*>(m) = v; break;
  }
}

// Binds the values of a statement and runs it.
Error ExecuteWithValues(Conn& conn, MYSQL_STMT* stmt, const std::string& sql, const std::vector<orm::Value>& params) {
  // Checked before binding because the client library reads one MYSQL_BIND per placeholder from
  // the array, however many values were given.
  if (mysql_stmt_param_count(stmt) != params.size()) {
    return Errorf("statement has %lu placeholders, %zu values given", mysql_stmt_param_count(stmt), params.size());
  }
  // Both vectors get their full size here, since the binds hold addresses inside `slots` and
  // `params` that must not move before the execution.
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<ParamSlot> slots(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    if (Error e = internal::BindValue(params[i], conn.config().local_time, &binds[i], &slots[i])) return e;
  }
  // Prepared statements are cached by their text and keep their attributes. An array insert may
  // have left its row count on this very statement, so the size is set back to zero for a plain
  // execution.
  unsigned int zero = 0;
  mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &zero);
  // StmtError closes the statement and drops it from the cache, with `sql` as the cache key, so
  // `stmt` must not be used after it.
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) return conn.StmtError(stmt, sql);
  if (mysql_stmt_execute(stmt) != 0) return conn.StmtError(stmt, sql);
  return Error();
}

// The column-wise arrays of one batch for the bulk protocol.
struct ArrayBatch {
  // The binds hold addresses into the vectors below and, for string and bytes members, into the
  // caller's rows. The batch and the rows must therefore stay unchanged until the statement has
  // run.
  std::vector<MYSQL_BIND> binds;
  std::vector<std::vector<char>> indicators;
  std::vector<std::vector<unsigned long>> lengths;
  std::vector<std::vector<const char*>> pointers;
  std::vector<std::vector<unsigned char>> fixed;
  std::vector<std::vector<MYSQL_TIME>> times;
  std::vector<std::vector<MYSQL_TIME*>> time_pointers;  // the bulk protocol takes times by pointer
  std::vector<std::vector<orm::Value>> values;
};

// Fills the arrays; false when a column's values cannot share one array
// type (then the batch goes as one multi-row statement).
Result<bool> FillArrays(const TableInfo& info, const std::vector<const void*>& rows, bool null_key, bool local,
                        ArrayBatch* a) {
  const size_t cols = info.def.columns.size();
  const size_t n = rows.size();
  a->binds.assign(cols, MYSQL_BIND{});
  a->indicators.assign(cols, {});
  a->lengths.assign(cols, {});
  a->pointers.assign(cols, {});
  a->fixed.assign(cols, {});
  a->times.assign(cols, {});
  a->time_pointers.assign(cols, {});
  a->values.assign(cols, {});
  for (size_t ci = 0; ci < cols; ++ci) {
    const orm::Column& c = *info.def.columns[ci].column;
    MYSQL_BIND& b = a->binds[ci];
    std::vector<char>& ind = a->indicators[ci];
    // One indicator per row: NONE means the value in the array counts, NULL means it is ignored
    // and NULL is sent.
    ind.assign(n, STMT_INDICATOR_NONE);
    b.u.indicator = ind.data();
    if (null_key && static_cast<int>(ci) == info.auto_increment) {
      for (char& i : ind) i = STMT_INDICATOR_NULL;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      a->fixed[ci].assign(n * 8, 0);
      b.buffer = a->fixed[ci].data();
      continue;
    }
    // Copies a fixed-size member of each row into one packed array, as the members themselves lie
    // a whole row apart. With three int32 rows the array has 12 bytes and row 2 starts at byte 8.
    auto fixed = [&](enum_field_types type, size_t size, bool is_unsigned) {
      std::vector<unsigned char>& buf = a->fixed[ci];
      buf.resize(n * size);
      for (size_t r = 0; r < n; ++r) std::memcpy(buf.data() + r * size, c.Field(rows[r]), size);
      b.buffer_type = type;
      b.buffer = buf.data();
      b.is_unsigned = is_unsigned;
    };
    // Collects a pointer and a length per row without copying the text. `get` returns null for a
    // NULL value; otherwise its string must live as long as the batch.
    auto strings = [&](enum_field_types type, auto get) {
      std::vector<const char*>& ptrs = a->pointers[ci];
      std::vector<unsigned long>& lens = a->lengths[ci];
      ptrs.resize(n);
      lens.resize(n);
      for (size_t r = 0; r < n; ++r) {
        const std::string* s = get(r);
        if (s == nullptr) {
          ind[r] = STMT_INDICATOR_NULL;
          ptrs[r] = "";
          lens[r] = 0;
        } else {
          ptrs[r] = s->data();
          lens[r] = static_cast<unsigned long>(s->size());
        }
      }
      b.buffer_type = type;
      b.buffer = ptrs.data();
      b.length = lens.data();
    };
    switch (c.kind) {
      case orm::Kind::kInt32: fixed(MYSQL_TYPE_LONG, 4, false); break;
      case orm::Kind::kUint32: fixed(MYSQL_TYPE_LONG, 4, true); break;
      case orm::Kind::kInt64: fixed(MYSQL_TYPE_LONGLONG, 8, false); break;
      case orm::Kind::kUint64: fixed(MYSQL_TYPE_LONGLONG, 8, true); break;
      case orm::Kind::kFloat: fixed(MYSQL_TYPE_FLOAT, 4, false); break;
      case orm::Kind::kDouble: fixed(MYSQL_TYPE_DOUBLE, 8, false); break;
      case orm::Kind::kBool: fixed(MYSQL_TYPE_TINY, 1, false); break;
      case orm::Kind::kString:
      case orm::Kind::kBytes:
        strings(c.kind == orm::Kind::kString ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB,
                [&](size_t r) { return static_cast<const std::string*>(c.Field(rows[r])); });
        break;
      case orm::Kind::kTime: {
        std::vector<MYSQL_TIME>& ts = a->times[ci];
        std::vector<MYSQL_TIME*>& tp = a->time_pointers[ci];
        // Sized before the loop, as time_pointers keeps the address of each element. A row without
        // a time keeps a zeroed element behind its NULL indicator.
        ts.assign(n, MYSQL_TIME{});
        tp.resize(n);
        for (size_t r = 0; r < n; ++r) {
          tp[r] = &ts[r];
          auto* t = static_cast<const std::optional<orm::Time>*>(c.Field(rows[r]));
          if (!t->has_value()) {
            ind[r] = STMT_INDICATOR_NULL;
            continue;
          }
          if (Error e = internal::ToMysqlTime(**t, local, &ts[r])) {
            return Errorf("column %.*s: %s", int(c.name.size()), c.name.data(), e.message().c_str());
          }
        }
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = tp.data();
        break;
      }
      case orm::Kind::kDuration: {
        std::vector<unsigned char>& buf = a->fixed[ci];
        buf.assign(n * 8, 0);
        for (size_t r = 0; r < n; ++r) {
          auto* d = static_cast<const std::optional<std::chrono::nanoseconds>*>(c.Field(rows[r]));
          if (!d->has_value()) {
            ind[r] = STMT_INDICATOR_NULL;
            continue;
          }
          // A duration is stored as its count of nanoseconds: 1.5 seconds goes as 1500000000.
          int64_t v = (*d)->count();
          std::memcpy(buf.data() + r * 8, &v, 8);
        }
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = buf.data();
        break;
      }
      case orm::Kind::kCustom: {
        std::vector<orm::Value>& vals = a->values[ci];
        // Sized once and kept in the batch, because the pointers collected below go into the
        // strings of these values.
        vals.resize(n);
        bool text = false, bytes = false;
        for (size_t r = 0; r < n; ++r) {
          vals[r] = c.custom->value(c.Field(rows[r]));
          switch (vals[r].kind()) {
            case orm::Value::Kind::kNull: break;
            case orm::Value::Kind::kText: text = true; break;
            case orm::Value::Kind::kBytes: bytes = true; break;
            // Custom values that are neither text, bytes nor null are not sent as arrays; Insert
            // then binds the group value by value.
            default: return false;
          }
        }
        // The whole array has one buffer type, so text in one row and bytes in another cannot go
        // together. Nulls mix with either, and a column of nulls only is sent as a blob type.
        if (text && bytes) return false;
        strings(text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB, [&](size_t r) -> const std::string* {
          if (vals[r].is_null()) return nullptr;
          return text ? &vals[r].text() : &vals[r].bytes();
        });
        break;
      }
    }
  }
  return true;
}

}  // namespace

// --- Session ---------------------------------------------------------------

Session::Session(DB* db, std::unique_ptr<Conn> conn) : db_(db), conn_(std::move(conn)) {}
Session::Session(Session&& other) noexcept : db_(other.db_), conn_(std::move(other.conn_)) { other.db_ = nullptr; }
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back through the pool first. Letting the assignment below
    // destroy it would leave the DB counting it as open.
    Release();
    db_ = other.db_;
    conn_ = std::move(other.conn_);
    other.db_ = nullptr;
  }
  return *this;
}
Session::~Session() { Release(); }

void Session::Release() {
  // Makes a second call harmless: a moved-from or already released session has no connection to
  // hand back.
  if (conn_ == nullptr || db_ == nullptr) return;
  if (conn_->in_transaction) {
    if (conn_->Run("ROLLBACK")) {
      conn_.reset();  // a connection that cannot roll back is not reused
    } else {
      conn_->in_transaction = false;
    }
  }
  if (conn_ != nullptr && conn_->broken()) conn_.reset();
  // Called even when the connection was dropped above: GiveBack then takes a null pointer and
  // frees the place it had in the open count.
  db_->GiveBack(std::move(conn_));
}

Error Session::Ping() {
  if (mysql_ping(conn_->mysql()) != 0) return conn_->ConnError();
  return Error();
}

// Tells of the connection's last statement, so it has to be read before another one runs.
// Connections are opened with CLIENT_FOUND_ROWS, so an UPDATE that matches three rows and changes
// one gives 3.
uint64_t Session::RowsAffected() const { return mysql_affected_rows(conn_->mysql()); }

Error Session::Exec(std::string_view sql, const std::vector<orm::Value>& params) {
  std::string text(sql);
  // Without values the text is sent directly, which neither prepares it nor takes room in the
  // statement cache.
  if (params.empty()) return conn_->Run(text);
  Result<MYSQL_STMT*> stmt = conn_->Prepare(text);
  if (!stmt) return stmt.error();
  return ExecuteWithValues(*conn_, *stmt, text, params);
}

Result<Rows> Session::Query(std::string_view sql, const std::vector<orm::Value>& params) {
  std::string text(sql);
  Result<MYSQL_STMT*> prepared = conn_->Prepare(text);
  if (!prepared) return prepared.error();
  MYSQL_STMT* stmt = *prepared;
  if (Error e = ExecuteWithValues(*conn_, stmt, text, params)) return e;
  Rows rows;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  // A statement that returns no result set has no metadata, and gives an empty list of rows rather
  // than an error.
  if (meta == nullptr) return rows;
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<MYSQL_BIND> binds(n);
  // The binds point into the slots, so neither vector may grow after this.
  std::vector<ResultSlot> slots(n);
  std::vector<std::string> names;
  for (unsigned i = 0; i < n; ++i) {
    internal::BindCell(fields[i], &binds[i], &slots[i]);
    // The name is copied because `fields` belongs to `meta`, which is freed before the rows are
    // read.
    names.emplace_back(fields[i].name);
  }
  mysql_free_result(meta);
  if (n > 0 && mysql_stmt_bind_result(stmt, binds.data()) != 0) return conn_->StmtError(stmt, text);
  for (;;) {
    Result<bool> more = internal::FetchRow(stmt, binds, slots, names);
    if (!more) {
      // Drops the rows not yet read, so that the connection can take its next command.
      mysql_stmt_free_result(stmt);
      return more.error();
    }
    if (!*more) break;
    std::vector<orm::Value>& row = rows.emplace_back();
    // The values are taken out at once, since the next fetch writes over the same slots.
    for (unsigned i = 0; i < n; ++i) row.push_back(internal::CellValue(slots[i], conn_->config().local_time));
  }
  mysql_stmt_free_result(stmt);
  return rows;
}

Error Session::Begin() {
  if (conn_->in_transaction) return Error("a transaction is open already");
  if (Error e = conn_->Run("START TRANSACTION")) return e;
  conn_->in_transaction = true;
  return Error();
}

Error Session::Commit() {
  if (!conn_->in_transaction) return Error("no transaction is open");
  conn_->in_transaction = false;
  return conn_->Run("COMMIT");
}

Error Session::Rollback() {
  if (!conn_->in_transaction) return Error("no transaction is open");
  conn_->in_transaction = false;
  return conn_->Run("ROLLBACK");
}

// Brings the database up to the table's definition by adding only: a missing table, then missing
// columns, then missing indexes. Existing columns and indexes are matched by name alone, so a
// changed type is not noticed, and nothing is removed. Schema statements commit by themselves, so
// steps done before a failure remain and the next call goes on from there.
Error Session::AutoMigrate(const orm::Table& table) {
  const TableInfo& info = InfoOf(table);
  if (info.error) return info.error;
  const orm::TableDef& def = info.def;
  Result<Rows> existing =
      Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
            {orm::Value(def.name)});
  if (!existing) return existing.error();
  if (existing->empty()) return conn_->Run(orm::CreateTableSQL(def, conn_->config().table_options));
  std::set<std::string> have;
  for (const auto& row : *existing) have.insert(row[0].text());
  for (const orm::ColumnDef& c : def.columns) {
    if (have.count(c.name) == 0) {
      if (Error e = conn_->Run(orm::AddColumnSQL(def, c))) return e;
    }
  }
  // Comes after the columns, as a missing index may be over a column added just now. DISTINCT is
  // there because STATISTICS has one row per column of an index.
  Result<Rows> indexes = Query(
      "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
      "?",
      {orm::Value(def.name)});
  if (!indexes) return indexes.error();
  std::set<std::string> have_index;
  for (const auto& row : *indexes) have_index.insert(row[0].text());
  for (const orm::IndexDef& ix : def.indexes) {
    if (have_index.count(ix.name) == 0) {
      if (Error e = conn_->Run(orm::CreateIndexSQL(def, ix))) return e;
    }
  }
  return Error();
}

// `rows` is the address of the first row and `stride` the distance in bytes from one row to the
// next. Rows whose auto-increment key is zero get their new key written back into them.
Error Session::Insert(const orm::Table& table, void* rows, size_t stride, size_t count, InsertMode mode, size_t batch) {
  const TableInfo& info = InfoOf(table);
  if (info.error) return info.error;
  if (count == 0) return Error();
  const size_t cols = info.def.columns.size();
  const bool local = conn_->config().local_time;
  // Has to come before the batch size is worked out, so that the placeholder limit also holds for
  // a batch that falls back to multi-row statements.
  if (mode == InsertMode::kArray && !conn_->bulk_supported()) mode = InsertMode::kMultiRow;
  if (mode == InsertMode::kRowByRow) batch = 1;
  // Multi-row statements have a placeholder per row and column, so a table with 3 columns takes at
  // most 65535 / 3 = 21845 rows at a time. A batch of 0 becomes 1.
  batch = std::max<size_t>(1, std::min(batch, mode == InsertMode::kMultiRow ? kMaxPlaceholders / cols : batch));
  auto row_at = [&](size_t i) { return static_cast<char*>(rows) + i * stride; };
  const orm::Column* key = info.auto_increment >= 0 ? info.def.columns[info.auto_increment].column : nullptr;

  // Several statements go in one transaction, so a failure leaves no row.
  bool own_transaction = count > batch && !conn_->in_transaction;
  // In a transaction the caller opened, nothing is begun, committed or rolled back here; after an
  // error, ending it is up to the caller.
  if (own_transaction) {
    if (Error e = Begin()) return e;
  }
  auto fail = [&](Error e) {
    if (own_transaction) (void)Rollback();  // e is the error reported
    return e;
  };

  // Kept outside `run` so that the memory is used again from group to group; each run fills it
  // anew before it executes.
  std::vector<MYSQL_BIND> binds;
  std::vector<ParamSlot> slots;
  ArrayBatch arrays;
  // One statement over a group of rows; `null_key`: every row of it leaves
  // its key to the database.
  auto run = [&](const std::vector<char*>& group, bool null_key) -> Error {
    const size_t n = group.size();
    // Keys the database gives come back only from plain statements, whose
    // keys are consecutive; a group that needs them is not sent as arrays.
    bool as_array = mode == InsertMode::kArray && n > 1 && !null_key;
    if (as_array) {
      std::vector<const void*> batch_rows(group.begin(), group.end());
      Result<bool> filled = FillArrays(info, batch_rows, null_key, local, &arrays);
      if (!filled) return filled.error();
      as_array = *filled;
    }
    // An array statement has the marks of one row whatever the row count. A multi-row one repeats
    // them, so three rows of two columns end in "(?,?),(?,?),(?,?)", and each different group size
    // is a prepared statement of its own.
    std::string sql = info.insert_head + info.row_marks;
    if (!as_array) {
      for (size_t r = 1; r < n; ++r) sql += "," + info.row_marks;
    }
    Result<MYSQL_STMT*> prepared = conn_->Prepare(sql);
    if (!prepared) return prepared.error();
    MYSQL_STMT* stmt = *prepared;
    // Set on every run, to zero as well: a single row sent plainly has the same text, and so the
    // same cached statement, as an array of rows.
    unsigned int array_size = as_array ? static_cast<unsigned>(n) : 0;
    mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &array_size);
    if (as_array) {
      if (mysql_stmt_bind_param(stmt, arrays.binds.data()) != 0) return conn_->StmtError(stmt, sql);
    } else {
      binds.assign(n * cols, MYSQL_BIND{});
      slots.resize(n * cols);
      for (size_t r = 0; r < n; ++r) {
        for (size_t ci = 0; ci < cols; ++ci) {
          // Placeholders are numbered row by row: with 3 columns, column 1 of row 2 is at 2 * 3 +
          // 1 = 7.
          size_t p = r * cols + ci;
          if (null_key && static_cast<int>(ci) == info.auto_increment) {
            // NULL in an auto-increment column makes the database choose the key.
            binds[p].buffer_type = MYSQL_TYPE_NULL;
            continue;
          }
          if (Error e = internal::BindMember(*info.def.columns[ci].column, group[r], local, &binds[p], &slots[p])) {
            return e;
          }
        }
      }
      if (mysql_stmt_bind_param(stmt, binds.data()) != 0) return conn_->StmtError(stmt, sql);
    }
    if (mysql_stmt_execute(stmt) != 0) return conn_->StmtError(stmt, sql);
    if (null_key) {
      // The keys of one statement are consecutive, from the first one given.
      uint64_t first = mysql_stmt_insert_id(stmt);
      // Relies on `group` being in the order of the statement's rows: with a first key of 41,
      // three rows get 41, 42 and 43.
      for (size_t r = 0; r < n; ++r) SetKey(*key, group[r], first + r);
    }
    return Error();
  };
  std::vector<char*> given, left;
  // The last batch may be shorter: 250 rows in batches of 100 go as 100, 100 and 50.
  for (size_t start = 0; start < count; start += batch) {
    const size_t n = std::min(batch, count - start);
    given.clear();
    left.clear();
    // Rows with a key of their own and rows that leave it to the database
    // go in statements of their own, so the given keys can be read back.
    for (size_t r = 0; r < n; ++r) {
      // With keys 0, 7, 0 the second row goes to `given` and the other two to `left`, both in
      // their own order. Without an auto-increment column every row is `given`.
      char* row = row_at(start + r);
      (key != nullptr && KeyOf(*key, row) == 0 ? left : given).push_back(row);
    }
    if (!given.empty()) {
      if (Error e = run(given, false)) return fail(e);
    }
    if (!left.empty()) {
      if (Error e = run(left, true)) return fail(e);
    }
  }
  if (own_transaction) return Commit();
  return Error();
}

Error Session::Select(const orm::Table& table, const orm::Query& query, bool first, internal::RowSink sink) {
  const TableInfo& info = InfoOf(table);
  if (info.error) return info.error;
  Result<orm::Statement> where = query.RenderWhere();
  if (!where) return where.error();
  // The columns are listed by name in the order of the definition, so result column i belongs to
  // definition column i whatever their order in the database.
  std::string sql = "SELECT " + info.columns + " FROM " + orm::QuoteIdentifier(info.def.name) + where->sql;
  // Ordering by the primary key makes the one row returned the same each time; for a table without
  // one, the database picks the row.
  if (first) sql += info.key_order + " LIMIT 1";
  Result<MYSQL_STMT*> prepared = conn_->Prepare(sql);
  if (!prepared) return prepared.error();
  MYSQL_STMT* stmt = *prepared;
  if (Error e = ExecuteWithValues(*conn_, stmt, sql, where->params)) return e;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == nullptr) return conn_->StmtError(stmt, sql);
  const size_t cols = info.def.columns.size();
  if (mysql_num_fields(meta) != cols) {
    mysql_free_result(meta);
    return Errorf("table %s: the query gave another number of columns", info.def.name.c_str());
  }
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<MYSQL_BIND> binds(cols);
  std::vector<ResultSlot> slots(cols);
  for (size_t i = 0; i < cols; ++i)
    internal::BindForKind(info.def.columns[i].column->kind, fields[i], &binds[i], &slots[i]);
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return conn_->StmtError(stmt, sql);
  const bool local = conn_->config().local_time;
  // Errors inside the loop are collected rather than returned, so that the result is freed on
  // every way out of it.
  Error failed;
  for (;;) {
    Result<bool> more = internal::FetchRow(stmt, binds, slots, info.names);
    if (!more) {
      failed = more.error();
      break;
    }
    if (!*more) break;
    // Asked for only once a row has been fetched, so the end of the rows leaves no empty one
    // behind. If a member then fails to convert, the sink has already handed out that row, only
    // partly filled.
    void* row = sink.next(sink.state);
    for (size_t i = 0; i < cols && !failed; ++i) {
      failed = internal::StoreMember(*info.def.columns[i].column, slots[i], local, row);
    }
    if (failed) break;
  }
  mysql_stmt_free_result(stmt);
  return failed;
}

// --- DB --------------------------------------------------------------------

Result<std::unique_ptr<DB>> DB::Open(const Config& config) {
  std::unique_ptr<DB> db(new DB(config));
  // Takes the DB's own copy of the configuration, because a Conn keeps a pointer to it and may
  // outlive the caller's. Connecting here makes wrong settings show at once instead of at the
  // first query.
  Result<std::unique_ptr<Conn>> conn = Conn::Open(db->config_);
  if (!conn) return conn.error();
  // The connection is counted before it is handed over, since GiveBack takes one off the count if
  // no idle connection may be kept.
  db->open_ = 1;
  db->GiveBack(std::move(*conn));
  return db;
}

DB::DB(const Config& config) : config_(config) {}
// The idle connections close along with the pool. A Session still in use would hand its connection
// back to a DB that is gone, so every Session must end first.
DB::~DB() = default;

void DB::SetMaxIdleConns(int n) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.max_idle = n;
  // Idle connections are part of the open count, so both go down together: with 5 idle and a limit
  // of 2, three are closed. A negative limit counts as 0. Connections in use meet the new limit
  // when they are given back.
  while (static_cast<int>(idle_.size()) > std::max(0, n)) {
    idle_.pop_back();
    --open_;
  }
}

void DB::SetMaxOpenConns(int n) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.max_open = n;
  // Wakes all waiters, as a higher limit may have room for several. A lower limit closes nothing;
  // it only holds back new connections.
  freed_.notify_all();
}

// Prefers the connection given back last, then opens a new one if the limit allows, else waits.
// The wait has no time limit, so with a limit of 1 a thread that holds a Session must not ask for
// another.
Result<Session> DB::Acquire() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (!idle_.empty()) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      return Session(this, std::move(c));
    }
    if (config_.max_open <= 0 || open_ < config_.max_open) break;
    // The loop checks everything again after waking, as another thread may have taken the
    // connection or the place meanwhile.
    freed_.wait(lock);
  }
  // Takes the place before unlocking, so that other threads cannot pass the limit while this one
  // connects. Connecting can take seconds and would otherwise block every user of the pool.
  ++open_;
  lock.unlock();
  Result<std::unique_ptr<Conn>> conn = Conn::Open(config_);
  if (!conn) {
    lock.lock();
    // Returns the place taken above and lets a waiter try, which would otherwise sleep on although
    // there is room.
    --open_;
    freed_.notify_one();
    return conn.error();
  }
  return Session(this, std::move(*conn));
}

void DB::GiveBack(std::unique_ptr<Conn> conn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (conn != nullptr && static_cast<int>(idle_.size()) < std::max(0, config_.max_idle)) {
    idle_.push_back(std::move(conn));
  } else {
    // The connection did not stay in the pool, so its place is free. It is closed when the
    // parameter is destroyed, after the lock is released.
    --open_;
  }
  // Needed in both cases: a waiter finds either an idle connection or room to open one.
  freed_.notify_one();
}

Error DB::Ping() {
  Result<Session> s = Acquire();
  return s ? s->Ping() : s.error();
}

// Each call may run on another connection. Statements that share a transaction or session
// variables need one Session for all of them.
Error DB::Exec(std::string_view sql, const std::vector<orm::Value>& params) {
  Result<Session> s = Acquire();
  return s ? s->Exec(sql, params) : s.error();
}

Result<Rows> DB::Query(std::string_view sql, const std::vector<orm::Value>& params) {
  Result<Session> s = Acquire();
  if (!s) return s.error();
  // The rows are read in full before the Session ends, so they do not depend on the connection
  // that goes back here.
  return s->Query(sql, params);
}

Error DB::AutoMigrate(const orm::Table& table) {
  Result<Session> s = Acquire();
  return s ? s->AutoMigrate(table) : s.error();
}

}  // namespace tallowin::database
