// What the fakes of the record services share: one in-memory table per
// record, stored through the record's generated model (ToORM on the way in,
// ToPB on the way out) so that a reply holds what a server would read back
// from its database, and the service's calls with their faults.
//
// A table is keyed by its model's primary key, kept in key order (the order
// of a full scan of the real table). Creates refuse a key that is taken
// (ALREADY_EXISTS); reads, updates and deletes of a key that is not there
// answer NOT_FOUND. Lists run the record's list hook and keep the rows that
// meet every condition it adds, then cut the page the request asks for.
// docs/platform.md says what is modelled and what is not.
#pragma once

#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query/collection_operators.pb.h"
#include "robot-libs/orm/ddl.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"
#include "tools/platform/fakes/call_log.h"
#include "tools/platform/fakes/page_token.h"
#include "utils/uuid.pb.h"

namespace tallowin::platform::fakes {

// The value a member of a model holds, as the database layer would bind it.
orm::Value ColumnValue(const orm::Column& column, const void* model);

// Whether a row meets one condition of a list hook. The hooks write only a
// few forms and only these are understood: "<col> = 0x<hex>", "<col> = ?",
// "<col> IN ?", "<col> IS NULL" and "NOT (<condition>)". Anything else is an
// error, so a hook that grows a new form fails loudly instead of listing
// the wrong rows.
Result<bool> RowMatches(const orm::Condition& condition, const orm::Table& table, const void* model);

// The column and bytes of a condition "<col> = 0x<hex>", which a table
// answers from an index of that column; none for any other form.
std::optional<std::pair<const orm::Column*, std::string>> HexEquality(const orm::Condition& condition,
                                                                      const orm::Table& table);

// The bytes an index keeps of a row's column: its text or bytes; none for a
// NULL or a value of another kind, which equals no hexadecimal literal.
std::optional<std::string> IndexKey(const orm::Column& column, const void* model);

// What the table's columns would make of a row: times cut to the column's
// fraction of a second (microseconds for datetime(6)), -0.0 stored as 0.0,
// binary(N) padded with zero bytes. A value that does not fit its column (a
// tinyblob over 255 bytes, a varchar(N) of more characters, a time outside
// the years 0 to 9999, NaN or an infinity) is the server's error.
Error NormaliseRow(const orm::TableDef& def, void* model);

// Wide blobs: blob and text columns hold up to 16 MiB, as a mediumblob
// would, in place of 65,535 bytes. A zone data whose identifier lists are
// longer than about 3,270 entries does not fit a blob column; the
// benchmarks of larger zones turn this on (tallowin-platform --wide-blobs).
// Off unless set.
void SetWideBlobs(bool on);

// Copies the fields an update mask names from payload into stored. A path
// names a top-level field by its field name, its JSON name or its column
// ("deleted_at" for DeletedAt); nested paths and unknown names are refused.
Error ApplyFieldMask(const google::protobuf::FieldMask& mask, const google::protobuf::Message& payload,
                     google::protobuf::Message* stored);

// The window of a list: where it starts and how many rows it may hold.
struct PageWindow {
  bool paged = false;  // the request carried paging: the reply gets page_info
  int32_t offset = 0;
  int32_t limit = 0;
};

// The request's paging read against the fake's page size: no paging gives
// every row; a limit of 0 gives page_size rows and a larger one is cut to it;
// a page token other than "null" wins over the offset. A negative offset or
// limit, or a token the fakes did not hand out, is INVALID_ARGUMENT.
grpc::Status ReadPaging(const infoblox::api::Pagination* paging, int32_t page_size, PageWindow* window);

// page_info of a page of `size` rows from window.offset out of `total`: the
// next page's offset and token, or the last-page marks (offset 1073741824,
// token "null").
void FillPageInfo(const PageWindow& window, int32_t size, int64_t total, infoblox::api::PageInfo* info);

// Sorting and field selection are not modelled: a request asking for either
// is UNIMPLEMENTED rather than answered as if it had not.
grpc::Status RefuseUnmodelled(const infoblox::api::Sorting* order_by, const infoblox::api::FieldSelection* fields);

// The table definition of a model (read once from its tags) and its key.
struct TableShape {
  orm::TableDef def;
  const orm::Column* key = nullptr;                     // the primary key's column
  bool key_has_default = false;                         // the database makes a key left zero
  std::vector<std::vector<const orm::Column*>> unique;  // unique indexes
};
const TableShape& ShapeOf(const orm::Table& table);

// Calls, faults and the page size of one record service's fake.
class RecordServiceFake {
 public:
  // service: the full service name, "manage_task_map.OperateMapServer".
  explicit RecordServiceFake(std::string service) : log_(std::move(service)) {}

  CallLog& log() { return log_; }

  // The n-th call of method (counted from 1, bare or full name) answers
  // fault in place of its reply; the calls before and after it go on. A
  // fault set on the log itself (log().SetFault) answers every call.
  void FailNthCall(const std::string& method, int n, Fault fault);
  // How many calls of method arrived.
  int CallCount(const std::string& method) const;

  // The rows a page holds when a list asks for no limit, and the most it
  // holds when it asks for more (1000 unless set).
  void SetPageSize(int32_t rows);
  int32_t page_size() const;
  // Lists that ask for no paging get the first page and page_info too (off
  // unless set), as a server that pages by default answers them.
  void SetPageUnasked(bool on);
  bool page_unasked() const;

 protected:
  grpc::Status Enter(grpc::ServerContext* ctx, const char* method, const google::protobuf::Message& request);

 private:
  CallLog log_;
  mutable std::mutex mu_;
  std::map<std::string, int> counts_;                       // by full method name
  std::map<std::string, std::map<int, Fault>> nth_faults_;  // by full method name, then call number
  int32_t page_size_ = 1000;
  bool page_unasked_ = false;
};

// A record's table: R the record message, M its generated model.
template <typename R, typename M>
class RecordTable {
 public:
  // Seeds a row without a call: stored as a create would store it, but a
  // row with the same key is replaced. stored, when given, gets the row as
  // read back.
  grpc::Status Put(const R& record, R* stored = nullptr) { return Store(record, /*replace=*/true, stored); }
  // The rows as a read would answer them, in key order.
  std::vector<R> Records() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<R> out;
    for (const auto& [key, row] : rows_) out.push_back(ToRecord(row));
    return out;
  }
  std::optional<R> Find(const UUID& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rows_.find(id.Raw());
    if (it == rows_.end()) return std::nullopt;
    return ToRecord(it->second);
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return rows_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    rows_.clear();
    indexes_.clear();
  }

  // The service's calls.
  grpc::Status Create(const R& payload, R* result) { return Store(payload, /*replace=*/false, result); }

  grpc::Status Read(const utils::UUID* id, R* result) const {
    std::string key;
    if (grpc::Status st = KeyOf(id, &key); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rows_.find(key);
    if (it == rows_.end()) return NotFound();
    return ToReply(it->second, result);
  }

  // Without a mask (or with an empty one) the payload replaces the row; with
  // one, only the fields it names change.
  grpc::Status Update(const R& payload, const google::protobuf::FieldMask* mask, R* result) {
    M model;
    if (Error e = ToORM(orm::Context{}, payload, &model)) return Invalid(e);
    std::string key = KeyBytes(model);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rows_.find(key);
    if (it == rows_.end()) return NotFound();
    if (mask != nullptr && mask->paths_size() > 0) {
      R merged;
      if (grpc::Status st = ToReply(it->second, &merged); !st.ok()) return st;
      if (Error e = ApplyFieldMask(*mask, payload, &merged)) return Invalid(e);
      model = M();
      if (Error e = ToORM(orm::Context{}, merged, &model)) return Invalid(e);
      if (KeyBytes(model) != key) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "the key cannot change");
    }
    if (Error e = NormaliseRow(Shape().def, &model)) return Invalid(e);
    if (grpc::Status st = CheckUnique(model, &key); !st.ok()) return st;
    it->second = model;
    indexes_.clear();
    return ToReply(model, result);
  }

  grpc::Status Delete(const utils::UUID* id) {
    std::string key;
    if (grpc::Status st = KeyOf(id, &key); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    if (rows_.erase(key) == 0) return NotFound();
    indexes_.clear();
    return grpc::Status::OK;
  }

  // The same, taking a service's request and filling its reply.
  template <typename Req, typename Resp>
  grpc::Status HandleCreate(const Req& req, Resp* resp) {
    return Create(req.payload(), resp->mutable_result());
  }
  template <typename Req, typename Resp>
  grpc::Status HandleRead(const Req& req, Resp* resp) const {
    if (grpc::Status st = RefuseUnmodelled(nullptr, req.has_fields() ? &req.fields() : nullptr); !st.ok()) return st;
    return Read(req.has_id() ? &req.id() : nullptr, resp->mutable_result());
  }
  template <typename Req, typename Resp>
  grpc::Status HandleUpdate(const Req& req, Resp* resp) {
    return Update(req.payload(), req.has_gerogeri_gegege() ? &req.gerogeri_gegege() : nullptr, resp->mutable_result());
  }
  template <typename Req>
  grpc::Status HandleDelete(const Req& req) {
    return Delete(req.has_id() ? &req.id() : nullptr);
  }

  // A record without a list hook: its filter changes nothing.
  template <typename Req, typename Resp>
  grpc::Status List(const Req& req, int32_t page_size, Resp* resp, bool page_unasked = false) const {
    return List(req, static_cast<Result<orm::Query> (*)(const Req&, const orm::Context&, orm::Query)>(nullptr),
                page_size, resp, page_unasked);
  }

  // hook: the record's BeforeList<N>, or nullptr for a record without one.
  // page_unasked: a request without paging gets the first page, as a server
  // that pages by default answers it.
  template <typename Req, typename Resp>
  grpc::Status List(const Req& req, Result<orm::Query> (*hook)(const Req&, const orm::Context&, orm::Query),
                    int32_t page_size, Resp* resp, bool page_unasked = false) const {
    if (grpc::Status st = RefuseUnmodelled(req.has_order_by() ? &req.order_by() : nullptr,
                                           req.has_fields() ? &req.fields() : nullptr);
        !st.ok()) {
      return st;
    }
    PageWindow window;
    const infoblox::api::Pagination first_page;
    const infoblox::api::Pagination* paging = req.has_paging() ? &req.paging() : page_unasked ? &first_page : nullptr;
    if (grpc::Status st = ReadPaging(paging, page_size, &window); !st.ok()) return st;
    orm::Query query;
    if (hook != nullptr) {
      Result<orm::Query> q = hook(req, orm::Context{}, orm::Query());
      if (!q) return Invalid(q.error());
      query = std::move(*q);
    }
    std::lock_guard<std::mutex> lock(mu_);
    // A selection by identifier starts from the rows its index names, in key
    // order; every condition is still checked on each of them.
    std::vector<const M*> candidates;
    std::optional<std::pair<const orm::Column*, std::string>> equality;
    for (const orm::Condition& c : query.conditions()) {
      if (!equality) equality = HexEquality(c, M::Table());
    }
    if (equality && !rows_.empty()) {
      // A condition the fake cannot apply fails even when the index leaves
      // no row to check.
      for (const orm::Condition& c : query.conditions()) {
        Result<bool> m = RowMatches(c, M::Table(), &rows_.begin()->second);
        if (!m) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, m.error().message());
      }
      const auto& index = IndexOf(*equality->first);
      auto [lo, hi] = index.equal_range(equality->second);
      std::vector<const std::string*> keys;
      for (auto it = lo; it != hi; ++it) keys.push_back(&it->second);
      std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      for (const std::string* k : keys) candidates.push_back(&rows_.at(*k));
    } else {
      for (const auto& [key, row] : rows_) candidates.push_back(&row);
    }
    std::vector<const M*> matched;
    for (const M* row : candidates) {
      bool keep = true;
      for (const orm::Condition& c : query.conditions()) {
        Result<bool> m = RowMatches(c, M::Table(), row);
        if (!m) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, m.error().message());
        if (!*m) {
          keep = false;
          break;
        }
      }
      if (keep) matched.push_back(row);
    }
    int64_t total = static_cast<int64_t>(matched.size());
    int64_t begin = window.paged ? std::min<int64_t>(window.offset, total) : 0;
    int64_t end = window.paged ? std::min<int64_t>(begin + window.limit, total) : total;
    for (int64_t i = begin; i < end; ++i) {
      if (grpc::Status st = ToReply(*matched[i], resp->add_results()); !st.ok()) return st;
    }
    if (window.paged) FillPageInfo(window, static_cast<int32_t>(end - begin), total, resp->mutable_page_info());
    return grpc::Status::OK;
  }

 private:
  static const TableShape& Shape() { return ShapeOf(M::Table()); }

  static grpc::Status Invalid(const Error& e) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, e.message()); }
  static grpc::Status NotFound() { return grpc::Status(grpc::StatusCode::NOT_FOUND, "record not found"); }

  static std::string KeyBytes(const M& model) {
    orm::Value v = ColumnValue(*Shape().key, &model);
    return v.kind() == orm::Value::Kind::kBytes ? v.bytes() : std::string();
  }

  // The key a read or delete names: an absent identifier is the all-zero
  // one, as the model stores it.
  static grpc::Status KeyOf(const utils::UUID* id, std::string* key) {
    if (id == nullptr) {
      *key = UUID().Raw();
      return grpc::Status::OK;
    }
    Result<UUID> u = ToUUID(id);
    if (!u) return Invalid(u.error());
    *key = u->Raw();
    return grpc::Status::OK;
  }

  static R ToRecord(const M& row) {
    R out;
    (void)row.ToPB(orm::Context{}, &out);
    return out;
  }

  static grpc::Status ToReply(const M& row, R* out) {
    if (Error e = row.ToPB(orm::Context{}, out)) return grpc::Status(grpc::StatusCode::INTERNAL, e.message());
    return grpc::Status::OK;
  }

  // Another row holding the same values in a unique index (NULL never
  // collides); `self` is the key of the row being replaced, if any.
  grpc::Status CheckUnique(const M& model, const std::string* self) const {
    for (const auto& index : Shape().unique) {
      std::vector<orm::Value> mine;
      bool has_null = false;
      for (const orm::Column* c : index) {
        mine.push_back(ColumnValue(*c, &model));
        has_null = has_null || mine.back().is_null();
      }
      if (has_null) continue;
      for (const auto& [key, row] : rows_) {
        if (self != nullptr && key == *self) continue;
        bool same = true;
        for (size_t i = 0; i < index.size() && same; ++i) same = ColumnValue(*index[i], &row) == mine[i];
        if (same) return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "duplicate entry for a unique index");
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status Store(const R& record, bool replace, R* result) {
    M model;
    if (Error e = ToORM(orm::Context{}, record, &model)) return Invalid(e);
    const TableShape& shape = Shape();
    std::string key = KeyBytes(model);
    if (shape.key_has_default && key == UUID().Raw()) {
      // The database's default makes the key of a row that arrives without one.
      key = UUID::New().Raw();
      if (Error e = shape.key->custom->scan(shape.key->field(&model), orm::Value::Blob(key))) return Invalid(e);
    }
    if (Error e = NormaliseRow(shape.def, &model)) return Invalid(e);
    std::lock_guard<std::mutex> lock(mu_);
    bool taken = rows_.count(key) > 0;
    if (taken && !replace) {
      return grpc::Status(grpc::StatusCode::ALREADY_EXISTS,
                          "duplicate entry '" + UUID(*UUID::FromBytes(key)).String() + "' for key 'PRIMARY'");
    }
    if (grpc::Status st = CheckUnique(model, taken ? &key : nullptr); !st.ok()) return st;
    rows_[key] = model;
    indexes_.clear();
    if (result == nullptr) return grpc::Status::OK;
    return ToReply(model, result);
  }

  // The rows' keys by the bytes of one column, made when a list first
  // selects by it and dropped by every write (callers hold mu_).
  const std::multimap<std::string, std::string>& IndexOf(const orm::Column& column) const {
    auto [it, made] = indexes_.try_emplace(&column);
    if (made) {
      for (const auto& [key, row] : rows_) {
        if (std::optional<std::string> v = IndexKey(column, &row)) it->second.emplace(std::move(*v), key);
      }
    }
    return it->second;
  }

  mutable std::mutex mu_;
  std::map<std::string, M> rows_;  // by the key's bytes
  mutable std::map<const orm::Column*, std::multimap<std::string, std::string>> indexes_;
};

}  // namespace tallowin::platform::fakes
