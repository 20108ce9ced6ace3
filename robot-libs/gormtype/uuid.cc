/*
 * Reads the UUID column type from database cells and JSON, with both routes sharing one text
 * parser, and describes the type to the record store through callbacks. Scan and UnmarshalJSON
 * assign the object only once they have a value, so a failed read leaves the earlier one in place.
 */
#include "robot-libs/gormtype/uuid.h"

#include <nlohmann/json.hpp>

#include "robot-libs/utils/json.h"

namespace tallowin::gormtype {

Error UUID::Scan(const orm::Value& cell) {
  switch (cell.kind()) {
    case orm::Value::Kind::kNull: *this = UUID(); return Error();
    case orm::Value::Kind::kBytes:
    case orm::Value::Kind::kText: {
      const std::string& data = cell.kind() == orm::Value::Kind::kBytes ? cell.bytes() : cell.text();
      if (data.empty()) {
        *this = UUID();
        return Error();
      }
      // Only byte cells take the raw route; 16 characters of text go to the parser. The size test
      // comes before FromBytes, whose result is dereferenced directly.
      if (cell.kind() == orm::Value::Kind::kBytes && data.size() == 16) {
        *this = UUID(*FromBytes(data));
        return Error();
      }
      Result<tallowin::UUID> parsed = Parse(data);
      if (!parsed) return Error::Wrap("Scan: ", parsed.error());
      *this = UUID(*parsed);
      return Error();
    }
    default: return Errorf("Scan: cannot read a %s value into a UUID", orm::KindName(cell.kind()));
  }
}

std::string UUID::MarshalJSON() const { return "\"" + String() + "\""; }

Error UUID::UnmarshalJSON(std::string_view json) {
  nlohmann::json doc = ParseWholeJson(json, /*allow_exceptions=*/false);
  // With exceptions off, a parse failure comes back as a discarded value, which needs its own test
  // to get its own message.
  if (doc.is_discarded()) return Error("UUID: JSON value is not valid JSON");
  if (!doc.is_string()) return Error("UUID: JSON value is not a string");
  Result<tallowin::UUID> parsed = Parse(doc.get_ref<const std::string&>());
  if (!parsed) return parsed.error();
  *this = UUID(*parsed);
  return Error();
}

const orm::ColumnType& UUID::ColumnType() {
  // The callbacks receive the member as an untyped pointer, so it must point at a gormtype::UUID
  // for the casts to hold.
  static const orm::ColumnType kType{
      "gormtype.UUID", GormDataType(), [](const void* member) { return static_cast<const UUID*>(member)->GormValue(); },
      [](void* member, const orm::Value& cell) { return static_cast<UUID*>(member)->Scan(cell); }};
  return kType;
}

}  // namespace tallowin::gormtype
