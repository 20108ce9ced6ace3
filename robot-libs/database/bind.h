// Binding values and model members to prepared statements, and reading
// result cells back (internal to the database layer).
#pragma once

#include <mysql.h>

#include <string>
#include <vector>

#include "robot-libs/orm/model.h"
#include "robot-libs/orm/value.h"
#include "robot-libs/utils/error.h"

namespace tallowin::database::internal {

// Room for one bound parameter's converted value.
struct ParamSlot {
  MYSQL_TIME time{};
  unsigned long length = 0;
  my_bool is_null = 0;
  signed char tiny = 0;
  long long i64 = 0;
  float f = 0;
  double d = 0;
  orm::Value value;  // the value of a custom column, kept while bound
};

Error ToMysqlTime(const orm::Time& t, bool local, MYSQL_TIME* out);
orm::Time FromMysqlTime(const MYSQL_TIME& t, bool local);

// Binds one value; the value (for text and bytes) and the slot must outlive
// the execution.
Error BindValue(const orm::Value& v, bool local, MYSQL_BIND* b, ParamSlot* s);
// Binds the member of `column` in `row` (pointing into the row where it can).
Error BindMember(const orm::Column& column, const void* row, bool local, MYSQL_BIND* b, ParamSlot* s);

// Room for one result column.
struct ResultSlot {
  enum class As { kInt32, kUint32, kInt64, kUint64, kFloat, kDouble, kTiny, kTime, kText, kBytes };
  As as = As::kText;
  std::string buf;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
  union {
    int32_t i32;
    int64_t i64;
    float f;
    double d;
    signed char tiny;
  } num{};
  MYSQL_TIME time{};
};

// Binds a result column to be read as the field's own type (for plain
// queries and custom columns), or as a model member of `kind` wants it.
void BindCell(const MYSQL_FIELD& field, MYSQL_BIND* b, ResultSlot* s);
void BindForKind(orm::Kind kind, const MYSQL_FIELD& field, MYSQL_BIND* b, ResultSlot* s);

// The value read into a slot.
orm::Value CellValue(const ResultSlot& s, bool local);
// Writes the value read into a slot to the column's member of `row`.
Error StoreMember(const orm::Column& column, const ResultSlot& s, bool local, void* row);

// Fetches the next row into the bound slots, growing the buffers of values
// longer than they were. Returns false at the end of the rows.
Result<bool> FetchRow(MYSQL_STMT* stmt, std::vector<MYSQL_BIND>& binds, std::vector<ResultSlot>& slots,
                      const std::vector<std::string>& names);

}  // namespace tallowin::database::internal
