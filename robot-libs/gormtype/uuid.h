// The UUID column type of the record store: a UUID value (with every
// operation of tallowin::UUID) stored as binary(16).
#pragma once

#include <string>
#include <string_view>

#include "robot-libs/orm/model.h"
#include "robot-libs/orm/value.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::gormtype {

class UUID : public tallowin::UUID {
 public:
  constexpr UUID() = default;
  constexpr explicit UUID(const Bytes& bytes) : tallowin::UUID(bytes) {}
  constexpr UUID(const tallowin::UUID& value) : tallowin::UUID(value) {}  // NOLINT

  // The column type when the tag gives none: "binary(16)".
  static std::string_view GormDataType() { return "binary(16)"; }

  // The statement value: a new byte string holding a copy of the 16 bytes.
  orm::Value GormValue() const { return orm::Value::Blob(Raw()); }

  // Reads a cell: 16 bytes are taken as they are; NULL and an empty value
  // give the all-zero UUID (so a model reused across rows never keeps the
  // last row's value); bytes of another length and text are read as UUID
  // text, a failure reported as "Scan: " and the parser's error; any other
  // kind of value is refused.
  Error Scan(const orm::Value& cell);

  // JSON: the canonical text as a JSON string, and back.
  std::string MarshalJSON() const;
  Error UnmarshalJSON(std::string_view json);

  static const orm::ColumnType& ColumnType();
};

}  // namespace tallowin::gormtype
