// Mapping tags of model columns: "type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey",
// "type:binary(16);index:idx_map_id", "primaryKey;autoIncrement", "not null;default:0".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::orm {

struct IndexTag {
  std::string name;  // empty: the mapper's default name, idx_<table>_<column>
  bool unique = false;
};

struct TagSettings {
  std::string type;  // the SQL type as written, "" when none
  bool primary_key = false;
  bool auto_increment = false;
  bool not_null = false;
  std::optional<std::string> default_value;  // the SQL default as written
  int size = 0;                              // "size:N", 0 when none
  std::vector<IndexTag> indexes;
};

// Settings are separated by ";", a key from its value by the first ":";
// keys are matched regardless of case (primaryKey, PRIMARYKEY, primary_key).
// An unknown key is an error, so a misspelt tag never goes unnoticed.
Result<TagSettings> ParseTag(std::string_view tag);

}  // namespace tallowin::orm
