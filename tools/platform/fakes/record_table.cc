/*
 * Common groundwork for fakes that keep ORM models as table rows. Conditions are evaluated by
 * parsing a few fixed text forms and comparing the column's value, read from the model through
 * ColumnValue, with the arguments. NormaliseRow changes a model to what the database would store,
 * and ReadPaging and FillPageInfo are the two ends of one list call. Table shapes and the
 * wide-blob switch are shared by the whole process, while call counts, faults and page settings
 * belong to one RecordServiceFake and are guarded by its mutex.
 */
#include "tools/platform/fakes/record_table.h"

#include <google/protobuf/descriptor.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "query/paging.h"
#include "robot-libs/orm/naming.h"

namespace tallowin::platform::fakes {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool IsNumeric(orm::Value::Kind k) {
  using K = orm::Value::Kind;
  return k == K::kInt || k == K::kUint || k == K::kBool || k == K::kFloat || k == K::kDouble;
}

bool IsIntegral(orm::Value::Kind k) {
  using K = orm::Value::Kind;
  return k == K::kInt || k == K::kUint || k == K::kBool;
}

// 128 bits hold the full signed and unsigned 64-bit ranges, so -1 and 18446744073709551615 stay
// different. Kinds that are not integral give 0, so callers check the kind first.
__int128 AsInt(const orm::Value& v) {
  switch (v.kind()) {
    case orm::Value::Kind::kInt: return v.int_value();
    case orm::Value::Kind::kUint: return v.uint_value();
    case orm::Value::Kind::kBool: return v.bool_value() ? 1 : 0;
    default: return 0;
  }
}

double AsDouble(const orm::Value& v) {
  switch (v.kind()) {
    case orm::Value::Kind::kFloat: return v.float_value();
    case orm::Value::Kind::kDouble: return v.double_value();
    default: return static_cast<double>(AsInt(v));
  }
}

// Text and bytes share this path, which lets a text column match a blob literal. Null means the
// value is neither.
const std::string* StringOf(const orm::Value& v) {
  if (v.kind() == orm::Value::Kind::kText) return &v.text();
  if (v.kind() == orm::Value::Kind::kBytes) return &v.bytes();
  return nullptr;
}

// SQL equality: NULL equals nothing; numbers compare by value, text and
// bytes byte for byte (the hooks compare identifier columns only, which are
// binary; a real server's text collation may fold case).
bool SqlEqual(const orm::Value& a, const orm::Value& b) {
  if (a.is_null() || b.is_null()) return false;
  if (IsNumeric(a.kind()) && IsNumeric(b.kind())) {
    // Integers are compared exactly; going through double would make large neighbours such as 2^53
    // and 2^53 + 1 equal.
    if (IsIntegral(a.kind()) && IsIntegral(b.kind())) return AsInt(a) == AsInt(b);
    return AsDouble(a) == AsDouble(b);
  }
  const std::string* sa = StringOf(a);
  const std::string* sb = StringOf(b);
  if (sa != nullptr && sb != nullptr) return *sa == *sb;
  if (a.kind() == orm::Value::Kind::kTime && b.kind() == orm::Value::Kind::kTime) return a.time() == b.time();
  // Mixed kinds are not converted: the text "1" does not equal the number 1.
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and pairs of hex digits, as the bytes they spell.
std::optional<std::string> HexLiteral(std::string_view s) {
  // An even length guarantees that s[i + 1] exists in the loop. "0x" alone is valid and gives an
  // empty string, which differs from nullopt; "0x1f" gives one byte, 1 * 16 + 15 = 31.
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 2; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// A column name at the start of s, bare or in backticks; the rest follows.
std::optional<std::string> TakeColumn(std::string_view* s) {
  std::string name;
  if (!s->empty() && s->front() == '`') {
    // The search starts after the opening backtick. For "`id` = ?" end is 3, the name is the 2
    // characters from 1, and 4 are removed, leaving "= ?" once trimmed.
    size_t end = s->find('`', 1);
    if (end == std::string_view::npos) return std::nullopt;
    name = std::string(s->substr(1, end - 1));
    s->remove_prefix(end + 1);
  } else {
    size_t n = 0;
    while (n < s->size() && (std::isalnum(static_cast<unsigned char>((*s)[n])) || (*s)[n] == '_')) ++n;
    if (n == 0) return std::nullopt;
    name = std::string(s->substr(0, n));
    s->remove_prefix(n);
  }
  *s = Trim(*s);
  return name;
}

// Handles a single column test, optionally inside NOT (...). Other forms are errors rather than
// false, so an unsupported condition shows up instead of looking like an empty list. whole is the
// untouched condition, passed down so that messages from a nested call still quote all of it.
Result<bool> Evaluate(std::string_view text, const std::vector<orm::Arg>& args, const orm::Table& table,
                      const void* model, const std::string& whole) {
  auto unknown = [&] { return Error("the fake cannot apply the list condition \"" + whole + "\""); };
  text = Trim(text);
  // "NOT (id IN ?)" leaves "(id IN ?)" after the first 3 characters; the parentheses are stripped,
  // "id IN ?" is evaluated with the same arguments, and the result is inverted. An error is passed
  // on as it is.
  if (Lower(text.substr(0, 4)) == "not " || Lower(text.substr(0, 4)) == "not(") {
    std::string_view inner = Trim(text.substr(3));
    if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') return unknown();
    Result<bool> r = Evaluate(inner.substr(1, inner.size() - 2), args, table, model, whole);
    if (!r) return r;
    return !*r;
  }
  std::string_view rest = text;
  std::optional<std::string> name = TakeColumn(&rest);
  if (!name) return unknown();
  const orm::Column* column = table.Find(*name);
  if (column == nullptr) return Error("no column \"" + *name + "\" in " + std::string(table.name));
  orm::Value cell = ColumnValue(*column, model);
  // Only case is folded. The spacing must match the forms below, so "id=?" is refused while "id =
  // ?" works.
  std::string op = Lower(rest);
  if (op == "is null") return cell.is_null();
  if (op == "is not null") return !cell.is_null();
  if (op == "= ?") {
    // The argument's shape must fit the operator: one single value here, one list for IN.
    if (args.size() != 1 || args[0].is_list()) return unknown();
    return SqlEqual(cell, args[0].value());
  }
  if (op == "in ?" || op == "in (?)") {
    if (args.size() != 1 || !args[0].is_list()) return unknown();
    for (const orm::Value& v : args[0].list()) {
      if (SqlEqual(cell, v)) return true;
    }
    return false;  // an empty list is IN (NULL), which holds for no row
  }
  // A literal is accepted only without arguments. It is compared as bytes, and the blanks after
  // the equals sign are optional.
  if (rest.substr(0, 1) == "=" && args.empty()) {
    std::optional<std::string> literal = HexLiteral(Trim(rest.substr(1)));
    if (!literal) return unknown();
    return SqlEqual(cell, orm::Value::Blob(*literal));
  }
  return unknown();
}

// "datetime(6)" -> 6, "datetime" -> 0.
int FractionDigits(const std::string& sql_type) {
  size_t open = sql_type.find('(');
  if (open == std::string::npos) return 0;
  // atoi stops at the closing parenthesis.
  return std::atoi(sql_type.c_str() + open + 1);
}

// The most a string or bytes column holds: in bytes, or in characters
// (chars = true); none for types that are not limited here.
struct Capacity {
  // The default is the largest uint64_t, which no length can exceed, so unlisted types pass
  // unchecked.
  uint64_t most = std::numeric_limits<uint64_t>::max();
  bool chars = false;
  bool pad = false;  // binary(N): shorter values are padded with zero bytes
};

// Atomic because SetWideBlobs may run while another thread is checking a row. It affects every
// table in the process.
std::atomic<bool> wide_blobs{false};

Capacity CapacityOf(const std::string& sql_type) {
  std::string t = Lower(sql_type);
  // Reads N from "prefix(N)": for "varchar(64)" the number starts at index 8. The parenthesis must
  // follow the prefix directly, so a bare "varchar" has no size and ends up unlimited.
  auto sized = [&](std::string_view prefix) -> std::optional<uint64_t> {
    if (t.rfind(prefix, 0) != 0 || t.size() <= prefix.size() || t[prefix.size()] != '(') return std::nullopt;
    return std::strtoull(t.c_str() + prefix.size() + 1, nullptr, 10);
  };
  if (auto n = sized("varchar")) return {*n, true, false};
  if (auto n = sized("char")) return {*n, true, false};
  if (auto n = sized("varbinary")) return {*n, false, false};
  if (auto n = sized("binary")) return {*n, false, true};
  // These names must match the whole type, and their limits count bytes even for the text types,
  // unlike char and varchar.
  if (t == "tinyblob" || t == "tinytext") return {255, false, false};
  // The wide setting raises the limit from 2^16 - 1 to 2^24 - 1 bytes, the same as mediumblob.
  if (t == "blob" || t == "text") return {wide_blobs ? 16777215ULL : 65535ULL, false, false};
  if (t == "mediumblob" || t == "mediumtext") return {16777215, false, false};
  if (t == "longblob" || t == "longtext") return {4294967295ULL, false, false};
  return {};
}

uint64_t Utf8Chars(const std::string& s) {
  uint64_t n = 0;
  // Skips continuation bytes, whose top bits are 10, so the two-byte sequence C3 A9 counts as one
  // character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

Error TooLong(const orm::ColumnDef& c) {
  return Error("Error 1406 (22001): Data too long for column '" + c.name + "' at row 1");
}

}  // namespace

// Each cast relies on column.kind naming the field's real C++ type; a wrong kind would read the
// memory as something else. Plain fields are never NULL, even when zero or empty; times and
// durations are NULL when their optional is empty.
orm::Value ColumnValue(const orm::Column& column, const void* model) {
  const void* p = column.Field(model);
  switch (column.kind) {
    case orm::Kind::kInt32: return *static_cast<const int32_t*>(p);
    case orm::Kind::kInt64: return *static_cast<const int64_t*>(p);
    case orm::Kind::kUint32: return *static_cast<const uint32_t*>(p);
    case orm::Kind::kUint64: return *static_cast<const uint64_t*>(p);
    case orm::Kind::kFloat: return *static_cast<const float*>(p);
    case orm::Kind::kDouble: return *static_cast<const double*>(p);
    case orm::Kind::kBool: return *static_cast<const bool*>(p);
    case orm::Kind::kString: return *static_cast<const std::string*>(p);
    case orm::Kind::kBytes: return orm::Value::Blob(*static_cast<const std::string*>(p));
    case orm::Kind::kTime: {
      const auto& t = *static_cast<const std::optional<orm::Time>*>(p);
      return t ? orm::Value(*t) : orm::Value();
    }
    case orm::Kind::kDuration: {
      const auto& d = *static_cast<const std::optional<std::chrono::nanoseconds>*>(p);
      // Durations become a whole number of nanoseconds, so they compare as integers.
      return d ? orm::Value(static_cast<int64_t>(d->count())) : orm::Value();
    }
    case orm::Kind::kCustom: return column.custom->value(p);
  }
  return orm::Value();
}

Result<bool> RowMatches(const orm::Condition& condition, const orm::Table& table, const void* model) {
  return Evaluate(condition.text, condition.args, table, model, condition.text);
}

// Picks out a plain "column = 0x..." test and returns its column and bytes without looking at a
// row. nullopt covers any other form, including a negated one or an unknown column, and is not an
// error: RowMatches may still be able to evaluate the condition.
std::optional<std::pair<const orm::Column*, std::string>> HexEquality(const orm::Condition& condition,
                                                                      const orm::Table& table) {
  if (!condition.args.empty()) return std::nullopt;
  std::string_view rest = Trim(condition.text);
  std::string head = Lower(rest.substr(0, 4));
  if (head == "not " || head == "not(") return std::nullopt;
  std::optional<std::string> name = TakeColumn(&rest);
  if (!name || rest.substr(0, 1) != "=") return std::nullopt;
  const orm::Column* column = table.Find(*name);
  std::optional<std::string> literal = HexLiteral(Trim(rest.substr(1)));
  if (column == nullptr || !literal) return std::nullopt;
  return std::make_pair(column, std::move(*literal));
}

// The key is the raw bytes of a text or bytes column. NULL and all other kinds have none, whereas
// an empty string is a valid, empty key.
std::optional<std::string> IndexKey(const orm::Column& column, const void* model) {
  orm::Value v = ColumnValue(column, model);
  if (v.is_null()) return std::nullopt;
  const std::string* s = StringOf(v);
  if (s == nullptr) return std::nullopt;
  return *s;
}

void SetWideBlobs(bool on) { wide_blobs = on; }

// Works in place, column by column. On an error the columns before the failing one are already
// changed, so the model should not be used as the row.
Error NormaliseRow(const orm::TableDef& def, void* model) {
  for (const orm::ColumnDef& c : def.columns) {
    void* p = c.column->field(model);
    switch (c.column->kind) {
      case orm::Kind::kTime: {
        auto& t = *static_cast<std::optional<orm::Time>*>(p);
        if (!t) break;
        int64_t year = orm::ToCivil(*t).year;
        if (year < 0 || year > 9999) return Error("time out of range for column '" + c.name + "'");
        int digits = std::min(FractionDigits(c.sql_type), 9);
        int32_t unit = 1;
        // Cuts the fraction to the column's digits without rounding. With 6 digits unit is 1000
        // and 123456789 ns becomes 123456000; with none it is 10^9, which still fits in 32 bits
        // and clears the nanoseconds.
        for (int i = digits; i < 9; ++i) unit *= 10;
        t->nanos -= t->nanos % unit;
        break;
      }
      case orm::Kind::kFloat: {
        auto& f = *static_cast<float*>(p);
        if (!std::isfinite(f)) return Error("value out of range for column '" + c.name + "'");
        if (f == 0) f = 0;  // MariaDB keeps no negative zero
        break;
      }
      case orm::Kind::kDouble: {
        auto& d = *static_cast<double*>(p);
        if (!std::isfinite(d)) return Error("value out of range for column '" + c.name + "'");
        // Not a no-op: -0.0 compares equal to 0, so this turns it into positive zero.
        if (d == 0) d = 0;
        break;
      }
      case orm::Kind::kString:
      case orm::Kind::kBytes: {
        auto& s = *static_cast<std::string*>(p);
        Capacity cap = CapacityOf(c.sql_type);
        // Measured in the column's own unit: ten two-byte characters fit varchar(10) but not
        // varbinary(10).
        uint64_t length = cap.chars ? Utf8Chars(s) : s.size();
        if (length > cap.most) return TooLong(c);
        // The length check above keeps the subtraction from wrapping. A 3-byte value in binary(16)
        // gains 13 zero bytes, and comparisons then see all 16.
        if (cap.pad && s.size() < cap.most) s.append(cap.most - s.size(), '\0');
        break;
      }
      default: break;
    }
  }
  return Error();
}

// Copies the fields named by the mask from payload to stored; both must be the same message type.
// An empty mask changes nothing, and an error leaves the paths before it already applied.
Error ApplyFieldMask(const google::protobuf::FieldMask& mask, const google::protobuf::Message& payload,
                     google::protobuf::Message* stored) {
  const google::protobuf::Descriptor* d = stored->GetDescriptor();
  const google::protobuf::Reflection* r = stored->GetReflection();
  for (const std::string& path : mask.paths()) {
    if (path.find('.') != std::string::npos) return Error("nested update paths are not modelled: \"" + path + "\"");
    const google::protobuf::FieldDescriptor* field = nullptr;
    for (int i = 0; i < d->field_count() && field == nullptr; ++i) {
      const google::protobuf::FieldDescriptor* f = d->field(i);
      // A path may use the proto name, the JSON name or the ORM's column name. The first field in
      // declaration order that matches any of them is taken.
      if (f->name() == path || f->json_name() == path || orm::ColumnName(orm::MemberName(f->name())) == path) {
        field = f;
      }
    }
    if (field == nullptr) return Error("unknown update path \"" + path + "\"");
    // SwapFields changes both messages, so it runs on a copy to leave payload intact for the next
    // path. A field unset in payload ends up unset in stored, which is how a mask clears a value.
    std::unique_ptr<google::protobuf::Message> copy(payload.New());
    copy->CopyFrom(payload);
    r->ClearField(stored, field);
    r->SwapFields(stored, copy.get(), {field});
  }
  return Error();
}

// Without a paging message the window stays at its defaults and the call succeeds. The window is
// meaningful only when the status is OK, since a bad token is found after some of it has been
// filled in.
grpc::Status ReadPaging(const infoblox::api::Pagination* paging, int32_t page_size, PageWindow* window) {
  *window = PageWindow();
  if (paging == nullptr) return grpc::Status::OK;
  auto invalid = [](const std::string& m) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, m); };
  if (paging->limit() < 0) return invalid("paging: the limit is negative");
  if (paging->offset() < 0) return invalid("paging: the offset is negative");
  window->paged = true;
  window->offset = paging->offset();
  // A page token overrides the numeric offset. An empty token or the last-page token leaves the
  // offset in force.
  if (!paging->page_token().empty() && paging->page_token() != query::kLastPageToken) {
    std::optional<int32_t> at = ParsePageToken(paging->page_token());
    if (!at) return invalid("paging: invalid page token");
    window->offset = *at;
  }
  // A client may ask for fewer rows than page_size but never gets more.
  window->limit = std::min(query::DefaultLimit(paging, page_size), page_size);
  return grpc::Status::OK;
}

void FillPageInfo(const PageWindow& window, int32_t size, int64_t total, infoblox::api::PageInfo* info) {
  info->set_size(size);
  // Added in 64 bits so a large offset cannot overflow. With 45 rows, offset 20 and size 10 give
  // token "30"; offset 40 and size 5 reach 45, so the page is marked as the last. An offset at or
  // beyond kLastPageOffset ends the list as well.
  int64_t next = static_cast<int64_t>(window.offset) + size;
  if (next < total && next < query::kLastPageOffset) {
    info->set_offset(static_cast<int32_t>(next));
    info->set_page_token(PageToken(static_cast<int32_t>(next)));
  } else {
    query::SetLastOffset(*info);
    query::SetLastToken(*info);
  }
}

// Fails openly instead of returning rows in an order, or with fields, the caller did not ask for.
// Null and empty messages pass.
grpc::Status RefuseUnmodelled(const infoblox::api::Sorting* order_by, const infoblox::api::FieldSelection* fields) {
  if (order_by != nullptr && order_by->criterias_size() > 0) {
    return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "the fake does not sort lists");
  }
  if (fields != nullptr && fields->fields_size() > 0) {
    return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "the fake does not select fields");
  }
  return grpc::Status::OK;
}

// Built once per table and cached by address, so a Table must stay alive and in place. Entries are
// never erased and std::map does not move its nodes, so the returned reference stays good after
// the lock is released.
const TableShape& ShapeOf(const orm::Table& table) {
  static std::mutex mu;
  static std::map<const orm::Table*, TableShape> shapes;
  std::lock_guard<std::mutex> lock(mu);
  auto it = shapes.find(&table);
  if (it != shapes.end()) return it->second;
  // An unusable table definition ends the process, so the code after each check can rely on it
  // having held.
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "record fake: table %.*s: %s\n", static_cast<int>(table.name.size()), table.name.data(),
                 why.c_str());
    std::abort();
  };
  Result<orm::TableDef> def = orm::DefineTable(table);
  if (!def) fail(def.error().message());
  TableShape shape;
  shape.def = std::move(*def);
  if (shape.def.primary_key.size() != 1) fail("the fakes key a table by one column");
  for (const orm::ColumnDef& c : shape.def.columns) {
    if (c.name == shape.def.primary_key[0]) {
      shape.key = c.column;
      shape.key_has_default = c.tag.default_value.has_value();
    }
  }
  // Also catches a primary key name that matched none of the columns.
  if (shape.key == nullptr || shape.key->kind != orm::Kind::kCustom) fail("the fakes key a table by a UUID column");
  for (const orm::IndexDef& index : shape.def.indexes) {
    if (!index.unique) continue;
    // One inner list per unique index, with its columns in index order, so a multi-column index
    // stays one combined rule. Other indexes are dropped.
    std::vector<const orm::Column*> columns;
    for (const std::string& name : index.columns) columns.push_back(table.Find(name));
    shape.unique.push_back(std::move(columns));
  }
  return shapes.emplace(&table, std::move(shape)).first->second;
}

// n is 1 for the first call and counts from the fake's creation, not from here: after 3 calls, n =
// 4 hits the next one. Setting the same n again replaces the fault.
void RecordServiceFake::FailNthCall(const std::string& method, int n, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  nth_faults_[log_.FullName(method)][n] = std::move(fault);
}

int RecordServiceFake::CallCount(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(log_.FullName(method));
  return it == counts_.end() ? 0 : it->second;
}

void RecordServiceFake::SetPageSize(int32_t rows) {
  std::lock_guard<std::mutex> lock(mu_);
  // At least one row per page: with zero, FillPageInfo would hand out the same offset again and a
  // client following the tokens would never finish.
  page_size_ = rows > 0 ? rows : 1;
}

int32_t RecordServiceFake::page_size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return page_size_;
}

void RecordServiceFake::SetPageUnasked(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  page_unasked_ = on;
}

bool RecordServiceFake::page_unasked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return page_unasked_;
}

// Logs the call first, then counts it, even when the log's status refuses it, so refused calls use
// up a number too. The log's status takes precedence over a fault set for this call.
grpc::Status RecordServiceFake::Enter(grpc::ServerContext* ctx, const char* method,
                                      const google::protobuf::Message& request) {
  grpc::Status logged = log_.Enter(ctx, method, request);
  const std::string full = log_.FullName(method);
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Incrementing and reading under one lock gives concurrent calls different numbers, so a fault
    // hits exactly one of them.
    int n = ++counts_[full];
    auto faults = nth_faults_.find(full);
    if (faults != nth_faults_.end()) {
      auto it = faults->second.find(n);
      if (it != faults->second.end()) fault = it->second;
    }
  }
  if (!logged.ok()) return logged;
  // fault was copied out, so the wait happens without the lock and does not hold up other calls. A
  // delay with code OK only slows the call down.
  if (fault.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
  if (fault.code != grpc::StatusCode::OK) return grpc::Status(fault.code, fault.message);
  return grpc::Status::OK;
}

}  // namespace tallowin::platform::fakes
