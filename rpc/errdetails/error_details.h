// JSON form of TargetInfo: {"code":"NOT_FOUND","message":"...","target":"..."}.
#pragma once

#include <string>
#include <string_view>

#include "atlas/rpc/errdetails/error_details.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::rpc::errdetails {

// The status-code text of a TargetInfo code: the google.rpc.Code name, 12
// written "NOT_IMPLEMENTED", an undeclared number in decimal.
std::string CodeText(int code);
// The number of a status-code text in any letter case: a google.rpc.Code
// name, or "NOT_IMPLEMENTED" for 12; an empty text gives 0 (OK), an
// unknown one 2 (UNKNOWN).
int CodeFromText(std::string_view text);

// Keys "code" (always), "message" and "target" (when not empty), in that
// order, no white space. An absent TargetInfo is written as an empty one.
std::string MarshalJSON(const atlas::rpc::TargetInfo* info);

// Reads a JSON object of strings (null counts as empty) or the JSON null.
// On an error the message is left unchanged.
tallowin::Error UnmarshalJSON(atlas::rpc::TargetInfo& info, std::string_view json);

}  // namespace tallowin::rpc::errdetails
