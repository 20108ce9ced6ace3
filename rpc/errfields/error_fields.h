// FieldInfo: texts per named field, with a JSON form {"field":["a","b"]}.
#pragma once

#include <string>
#include <string_view>

#include "atlas/rpc/errfields/error_fields.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::rpc::errfields {

// Appends value to the texts of field, creating the entry when missing.
void AddField(atlas::rpc::FieldInfo& info, std::string_view field, std::string_view value);

// One key per field in ascending byte order, each with the array of its
// texts; an empty selection gives {}.
std::string MarshalJSON(const atlas::rpc::FieldInfo& info);

// Reads an object whose values are arrays of strings or null and adds every
// text with AddField, so existing entries are extended. On an error the
// message is left unchanged.
tallowin::Error UnmarshalJSON(atlas::rpc::FieldInfo& info, std::string_view json);

}  // namespace tallowin::rpc::errfields
