/*
 * Moves values between C++ objects and the buffers of MySQL prepared statements. For parameters,
 * BindValue and BindMember fill a MYSQL_BIND that points either at the caller's data or at scratch
 * space in a ParamSlot. For results, BindCell or BindForKind sets up a ResultSlot, FetchRow fills
 * it for each row, and CellValue or StoreMember reads it back. The binds hold raw pointers, so
 * values, rows and slots must stay where they are while the statement uses them. The local flag
 * must be the same for writing and reading, or times shift.
 */
#include "robot-libs/database/bind.h"

#include <cstring>
#include <ctime>

namespace tallowin::database::internal {
namespace {

// Starting size for text and binary cells; FetchRow enlarges the buffer when a longer value turns
// up.
constexpr unsigned long kInitialBuffer = 64;

// A buffer that has already grown keeps its size. The bind points into s->buf, so whoever resizes
// it later must set the pointer and length again.
void BindBuffer(ResultSlot* s, MYSQL_BIND* b, enum_field_types type) {
  if (s->buf.size() < kInitialBuffer) s->buf.resize(kInitialBuffer);
  b->buffer_type = type;
  b->buffer = s->buf.data();
  b->buffer_length = static_cast<unsigned long>(s->buf.size());
}

// No buffer length is given because the client library knows the size of these types. The storage
// at where must have exactly the width of type.
void BindFixed(MYSQL_BIND* b, enum_field_types type, void* where, bool is_unsigned) {
  b->buffer_type = type;
  b->buffer = where;
  b->is_unsigned = is_unsigned;
}

// Must run before the buffer is set, since it clears the whole bind. The error pointer is what
// lets FetchRow tell which column was cut short.
void Common(MYSQL_BIND* b, ResultSlot* s) {
  *b = MYSQL_BIND{};
  b->length = &s->length;
  b->is_null = &s->is_null;
  b->error = &s->error;
}

// MySQL gives binary strings the character set number 63, which separates BLOB from TEXT although
// both have the same field type.
bool IsBinary(const MYSQL_FIELD& f) { return f.charsetnr == 63; }

}  // namespace

// Splits a time into calendar fields, in the process's time zone when local is set and through
// orm::ToCivil otherwise. On an error out is only partly filled and must not be used.
Error ToMysqlTime(const orm::Time& t, bool local, MYSQL_TIME* out) {
  *out = MYSQL_TIME{};
  out->time_type = MYSQL_TIMESTAMP_DATETIME;
  // second_part counts microseconds, so finer digits are cut off: 1234567 ns becomes 1234.
  out->second_part = static_cast<unsigned long>(t.nanos / 1000);
  if (local) {
    std::time_t secs = static_cast<std::time_t>(t.seconds);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets here and below. DATETIME has a
    // four-digit year, so years outside 0 to 9999 are refused before the cast to unsigned.
    if (localtime_r(&secs, &tm) == nullptr || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) {
      return Errorf("time %lld is out of the range of DATETIME", static_cast<long long>(t.seconds));
    }
    out->year = static_cast<unsigned>(tm.tm_year + 1900);
    out->month = static_cast<unsigned>(tm.tm_mon + 1);
    out->day = static_cast<unsigned>(tm.tm_mday);
    out->hour = static_cast<unsigned>(tm.tm_hour);
    out->minute = static_cast<unsigned>(tm.tm_min);
    out->second = static_cast<unsigned>(tm.tm_sec);
    return Error();
  }
  orm::CivilTime c = orm::ToCivil(t);
  if (c.year < 0 || c.year > 9999) {
    return Errorf("time %lld is out of the range of DATETIME", static_cast<long long>(t.seconds));
  }
  out->year = static_cast<unsigned>(c.year);
  out->month = static_cast<unsigned>(c.month);
  out->day = static_cast<unsigned>(c.day);
  out->hour = static_cast<unsigned>(c.hour);
  out->minute = static_cast<unsigned>(c.minute);
  out->second = static_cast<unsigned>(c.second);
  return Error();
}

// The reverse of ToMysqlTime; 1234 microseconds come back as 1234000 ns, without the digits that
// were cut.
orm::Time FromMysqlTime(const MYSQL_TIME& t, bool local) {
  if (local) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(t.year) - 1900;
    tm.tm_mon = static_cast<int>(t.month) - 1;
    tm.tm_mday = static_cast<int>(t.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    // Lets mktime work out whether daylight saving applies on that date. With 0 it would read
    // summer times as standard time and be off by the shift.
    tm.tm_isdst = -1;
    return orm::Time{static_cast<int64_t>(std::mktime(&tm)), static_cast<int32_t>(t.second_part * 1000)};
  }
  orm::CivilTime c;
  c.year = t.year;
  c.month = static_cast<int>(t.month);
  c.day = static_cast<int>(t.day);
  c.hour = static_cast<int>(t.hour);
  c.minute = static_cast<int>(t.minute);
  c.second = static_cast<int>(t.second);
  c.microsecond = static_cast<int>(t.second_part);
  return orm::FromCivil(c);
}

// Numbers, booleans and times are copied into s, while text and bytes are pointed to in v. Both
// must therefore outlive the execution of the statement.
Error BindValue(const orm::Value& v, bool local, MYSQL_BIND* b, ParamSlot* s) {
  *b = MYSQL_BIND{};
  switch (v.kind()) {
    case orm::Value::Kind::kNull: b->buffer_type = MYSQL_TYPE_NULL; break;
    case orm::Value::Kind::kInt:
      s->i64 = v.int_value();
      b->buffer_type = MYSQL_TYPE_LONGLONG;
      b->buffer = &s->i64;
      break;
    case orm::Value::Kind::kUint:
      // The bits are kept as they are in the signed field, and is_unsigned makes MySQL read them
      // as unsigned: the largest uint64_t is held as -1 but sent as its true value.
      s->i64 = static_cast<long long>(v.uint_value());
      b->buffer_type = MYSQL_TYPE_LONGLONG;
      b->buffer = &s->i64;
      b->is_unsigned = 1;
      break;
    case orm::Value::Kind::kFloat:
      s->f = v.float_value();
      b->buffer_type = MYSQL_TYPE_FLOAT;
      b->buffer = &s->f;
      break;
    case orm::Value::Kind::kDouble:
      s->d = v.double_value();
      b->buffer_type = MYSQL_TYPE_DOUBLE;
      b->buffer = &s->d;
      break;
    case orm::Value::Kind::kBool:
      s->tiny = v.bool_value() ? 1 : 0;
      b->buffer_type = MYSQL_TYPE_TINY;
      b->buffer = &s->tiny;
      break;
    case orm::Value::Kind::kText:
      s->length = static_cast<unsigned long>(v.text().size());
      b->buffer_type = MYSQL_TYPE_STRING;
      // MYSQL_BIND has a non-const buffer for both directions; for a parameter the library only
      // reads from it.
      b->buffer = const_cast<char*>(v.text().data());
      b->buffer_length = s->length;
      // The length travels beside the data, so text with zero bytes inside is sent whole.
      b->length = &s->length;
      break;
    case orm::Value::Kind::kBytes:
      s->length = static_cast<unsigned long>(v.bytes().size());
      b->buffer_type = MYSQL_TYPE_BLOB;
      b->buffer = const_cast<char*>(v.bytes().data());
      b->buffer_length = s->length;
      b->length = &s->length;
      break;
    case orm::Value::Kind::kTime:
      // On failure b stays cleared, without a type for this value, so the statement must not be
      // run.
      if (Error e = ToMysqlTime(v.time(), local, &s->time)) return e;
      b->buffer_type = MYSQL_TYPE_DATETIME;
      b->buffer = &s->time;
      break;
  }
  return Error();
}

// Does the work of BindValue for a member of a row, without building a Value except for custom
// kinds. Integers, floats and strings are bound in place, so the row must not change or move
// before the statement has run.
Error BindMember(const orm::Column& c, const void* row, bool local, MYSQL_BIND* b, ParamSlot* s) {
  void* m = const_cast<void*>(c.Field(row));
  *b = MYSQL_BIND{};
  switch (c.kind) {
    case orm::Kind::kInt32:
    case orm::Kind::kUint32:
      b->buffer_type = MYSQL_TYPE_LONG;
      b->buffer = m;
      b->is_unsigned = c.kind == orm::Kind::kUint32;
      return Error();
    case orm::Kind::kInt64:
    case orm::Kind::kUint64:
      b->buffer_type = MYSQL_TYPE_LONGLONG;
      b->buffer = m;
      b->is_unsigned = c.kind == orm::Kind::kUint64;
      return Error();
    case orm::Kind::kFloat:
      b->buffer_type = MYSQL_TYPE_FLOAT;
      b->buffer = m;
      return Error();
    case orm::Kind::kDouble:
      b->buffer_type = MYSQL_TYPE_DOUBLE;
      b->buffer = m;
      return Error();
    case orm::Kind::kBool:
      // Copied into the slot because MySQL expects a one-byte integer, and the language does not
      // promise that a bool has that layout.
      s->tiny = *static_cast<const bool*>(m) ? 1 : 0;
      b->buffer_type = MYSQL_TYPE_TINY;
      b->buffer = &s->tiny;
      return Error();
    case orm::Kind::kString:
    case orm::Kind::kBytes: {
      auto* str = static_cast<std::string*>(m);
      s->length = static_cast<unsigned long>(str->size());
      b->buffer_type = c.kind == orm::Kind::kString ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
      b->buffer = str->data();
      b->buffer_length = s->length;
      b->length = &s->length;
      return Error();
    }
    case orm::Kind::kTime: {
      auto* t = static_cast<const std::optional<orm::Time>*>(m);
      // An empty optional is sent as NULL; durations below follow the same rule.
      if (!t->has_value()) {
        b->buffer_type = MYSQL_TYPE_NULL;
        return Error();
      }
      if (Error e = ToMysqlTime(**t, local, &s->time)) {
        return Errorf("column %.*s: %s", int(c.name.size()), c.name.data(), e.message().c_str());
      }
      b->buffer_type = MYSQL_TYPE_DATETIME;
      b->buffer = &s->time;
      return Error();
    }
    case orm::Kind::kDuration: {
      auto* d = static_cast<const std::optional<std::chrono::nanoseconds>*>(m);
      if (!d->has_value()) {
        b->buffer_type = MYSQL_TYPE_NULL;
        return Error();
      }
      // Durations are stored as a whole number of nanoseconds: 1.5 s is sent as 1500000000.
      s->i64 = (*d)->count();
      b->buffer_type = MYSQL_TYPE_LONGLONG;
      b->buffer = &s->i64;
      return Error();
    }
    // The converted value is kept in the slot because BindValue may point into its text; a
    // temporary would be gone before the statement runs.
    case orm::Kind::kCustom: s->value = c.custom->value(m); return BindValue(s->value, local, b, s);
  }
  return Error();
}

// Chooses the representation from the column's own type, for results that are not tied to a member
// of a known kind.
void BindCell(const MYSQL_FIELD& f, MYSQL_BIND* b, ResultSlot* s) {
  Common(b, s);
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      // Integers of every width are widened to 64 bits, and the column's sign decides how those
      // bits are read later.
      s->as = (f.flags & UNSIGNED_FLAG) ? ResultSlot::As::kUint64 : ResultSlot::As::kInt64;
      BindFixed(b, MYSQL_TYPE_LONGLONG, &s->num.i64, (f.flags & UNSIGNED_FLAG) != 0);
      return;
    case MYSQL_TYPE_FLOAT:
      s->as = ResultSlot::As::kFloat;
      BindFixed(b, MYSQL_TYPE_FLOAT, &s->num.f, false);
      return;
    case MYSQL_TYPE_DOUBLE:
      s->as = ResultSlot::As::kDouble;
      BindFixed(b, MYSQL_TYPE_DOUBLE, &s->num.d, false);
      return;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      s->as = ResultSlot::As::kTime;
      BindFixed(b, MYSQL_TYPE_DATETIME, &s->time, false);
      return;
    default:
      // Types not listed above, such as DECIMAL, arrive as a run of characters or bytes, told
      // apart by the character set.
      s->as = IsBinary(f) ? ResultSlot::As::kBytes : ResultSlot::As::kText;
      BindBuffer(s, b, IsBinary(f) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING);
      return;
  }
}

// Here the member's kind decides and the client library converts the column to it. A value that
// does not fit raises the slot's error flag, which FetchRow turns into a failure.
void BindForKind(orm::Kind kind, const MYSQL_FIELD& f, MYSQL_BIND* b, ResultSlot* s) {
  Common(b, s);
  switch (kind) {
    case orm::Kind::kInt32:
      s->as = ResultSlot::As::kInt32;
      BindFixed(b, MYSQL_TYPE_LONG, &s->num.i32, false);
      return;
    case orm::Kind::kUint32:
      s->as = ResultSlot::As::kUint32;
      // Unsigned values share the i32 field, and readers cast them back: 4294967295 is held as -1
      // in between.
      BindFixed(b, MYSQL_TYPE_LONG, &s->num.i32, true);
      return;
    case orm::Kind::kInt64:
    case orm::Kind::kDuration:
      s->as = ResultSlot::As::kInt64;
      // Durations use the plain integer form, matching the nanosecond count that BindMember sends.
      BindFixed(b, MYSQL_TYPE_LONGLONG, &s->num.i64, false);
      return;
    case orm::Kind::kUint64:
      s->as = ResultSlot::As::kUint64;
      BindFixed(b, MYSQL_TYPE_LONGLONG, &s->num.i64, true);
      return;
    case orm::Kind::kFloat:
      s->as = ResultSlot::As::kFloat;
      BindFixed(b, MYSQL_TYPE_FLOAT, &s->num.f, false);
      return;
    case orm::Kind::kDouble:
      s->as = ResultSlot::As::kDouble;
      BindFixed(b, MYSQL_TYPE_DOUBLE, &s->num.d, false);
      return;
    case orm::Kind::kBool:
      s->as = ResultSlot::As::kTiny;
      BindFixed(b, MYSQL_TYPE_TINY, &s->num.tiny, false);
      return;
    case orm::Kind::kString:
      s->as = ResultSlot::As::kText;
      BindBuffer(s, b, MYSQL_TYPE_STRING);
      return;
    case orm::Kind::kBytes:
      s->as = ResultSlot::As::kBytes;
      BindBuffer(s, b, MYSQL_TYPE_BLOB);
      return;
    case orm::Kind::kTime:
      s->as = ResultSlot::As::kTime;
      BindFixed(b, MYSQL_TYPE_DATETIME, &s->time, false);
      return;
    // A custom member has no fixed wire type, so it receives the column's natural one and its scan
    // function does the conversion.
    case orm::Kind::kCustom: BindCell(f, b, s); return;
  }
}

// Reads the field of the slot that as names, so the slot must have been set up by BindCell or
// BindForKind. NULL is tested first because the other fields mean nothing then.
orm::Value CellValue(const ResultSlot& s, bool local) {
  if (s.is_null) return orm::Value();
  switch (s.as) {
    case ResultSlot::As::kInt32: return orm::Value(s.num.i32);
    case ResultSlot::As::kUint32: return orm::Value(static_cast<uint32_t>(s.num.i32));
    case ResultSlot::As::kInt64: return orm::Value(s.num.i64);
    case ResultSlot::As::kUint64: return orm::Value(static_cast<uint64_t>(s.num.i64));
    case ResultSlot::As::kFloat: return orm::Value(s.num.f);
    case ResultSlot::As::kDouble: return orm::Value(s.num.d);
    // A one-byte cell comes out as an integer Value, not as a boolean one.
    case ResultSlot::As::kTiny: return orm::Value(static_cast<int64_t>(s.num.tiny));
    case ResultSlot::As::kTime: return orm::Value(FromMysqlTime(s.time, local));
    // The size comes from length; the buffer is usually larger than the value, as it starts at 64
    // bytes and does not shrink.
    case ResultSlot::As::kText: return orm::Value(std::string(s.buf.data(), s.length));
    case ResultSlot::As::kBytes: return orm::Value::Blob(std::string_view(s.buf.data(), s.length));
  }
  return orm::Value();
}

// Picks the slot's field by the member's kind, so the slot must have been bound by BindForKind
// with the same kind. NULL becomes zero, false or an empty string in plain members, so a row read
// and saved again through BindMember writes 0 where NULL was.
Error StoreMember(const orm::Column& c, const ResultSlot& s, bool local, void* row) {
  void* m = c.field(row);
  switch (c.kind) {
    case orm::Kind::kInt32: *static_cast<int32_t*>(m) = s.is_null ? 0 : s.num.i32; return Error();
    case orm::Kind::kUint32:
      *static_cast<uint32_t*>(m) = s.is_null ? 0 : static_cast<uint32_t>(s.num.i32);
      return Error();
    case orm::Kind::kInt64: *static_cast<int64_t*>(m) = s.is_null ? 0 : s.num.i64; return Error();
    case orm::Kind::kUint64:
      *static_cast<uint64_t*>(m) = s.is_null ? 0 : static_cast<uint64_t>(s.num.i64);
      return Error();
    case orm::Kind::kFloat: *static_cast<float*>(m) = s.is_null ? 0 : s.num.f; return Error();
    case orm::Kind::kDouble: *static_cast<double*>(m) = s.is_null ? 0 : s.num.d; return Error();
    case orm::Kind::kBool: *static_cast<bool*>(m) = !s.is_null && s.num.tiny != 0; return Error();
    case orm::Kind::kString:
    case orm::Kind::kBytes: {
      auto* str = static_cast<std::string*>(m);
      if (s.is_null) {
        str->clear();
      } else {
        str->assign(s.buf.data(), s.length);
      }
      return Error();
    }
    case orm::Kind::kTime: {
      auto* t = static_cast<std::optional<orm::Time>*>(m);
      // Times and durations are optionals, so NULL stays distinct from a zero value.
      if (s.is_null) {
        t->reset();
      } else {
        *t = FromMysqlTime(s.time, local);
      }
      return Error();
    }
    case orm::Kind::kDuration: {
      auto* d = static_cast<std::optional<std::chrono::nanoseconds>*>(m);
      if (s.is_null) {
        d->reset();
      } else {
        *d = std::chrono::nanoseconds(s.num.i64);
      }
      return Error();
    }
    case orm::Kind::kCustom:
      // The scan function gets a null Value for NULL and decides itself what that means. Its error
      // is prefixed with the column name, printed with an explicit length because the name need
      // not end in a zero byte.
      if (Error e = c.custom->scan(m, CellValue(s, local))) {
        return Errorf("column %.*s: %s", int(c.name.size()), c.name.data(), e.message().c_str());
      }
      return Error();
  }
  return Error();
}

// Gives true with the row in slots, false when no rows are left, or an error. binds, slots and
// names must run in the same column order, as one index serves all three.
Result<bool> FetchRow(MYSQL_STMT* stmt, std::vector<MYSQL_BIND>& binds, std::vector<ResultSlot>& slots,
                      const std::vector<std::string>& names) {
  int rc = mysql_stmt_fetch(stmt);
  if (rc == MYSQL_NO_DATA) return false;
  if (rc == 1)
    return Errorf("Error %u (%s): %s", mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
  // The row has arrived, but at least one column did not fit its buffer. Text and bytes can be
  // fetched again into a larger one; for the fixed-size types it means a value out of the member's
  // range.
  if (rc == MYSQL_DATA_TRUNCATED) {
    bool rebind = false;
    for (size_t i = 0; i < slots.size(); ++i) {
      ResultSlot& s = slots[i];
      if (!s.error) continue;
      bool var = s.as == ResultSlot::As::kText || s.as == ResultSlot::As::kBytes;
      // length holds the full size of the stored value. If it already fits the buffer, enlarging
      // would not help, so the column is reported instead.
      if (!var || s.length <= s.buf.size()) {
        return Errorf("column %s: the stored value does not fit the member", names[i].c_str());
      }
      // A text of 200 bytes first fills the 64-byte buffer and reports length 200; the buffer
      // grows to 200 and the column is read again from offset 0.
      s.buf.resize(s.length);
      // The resize may have moved the data, so the old pointer must be replaced before the second
      // read.
      binds[i].buffer = s.buf.data();
      binds[i].buffer_length = static_cast<unsigned long>(s.buf.size());
      if (mysql_stmt_fetch_column(stmt, &binds[i], static_cast<unsigned>(i), 0) != 0) {
        return Errorf("Error %u (%s): %s", mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
      }
      s.error = 0;
      rebind = true;
    }
    // The statement still knows the old buffers. Without this call the next fetch would write into
    // memory that the resize may have released.
    if (rebind && mysql_stmt_bind_result(stmt, binds.data()) != 0) {
      return Errorf("Error %u (%s): %s", mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
    }
  }
  return true;
}

}  // namespace tallowin::database::internal
