// Small JSON helpers for hand-written JSON forms.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::util {

// JSON strings are written by AppendJsonString and QuoteJson
// (robot-libs/utils/text.h).

// Parses one JSON document. Ill-formed UTF-8 and malformed JSON give an
// error naming the place; nothing is thrown.
Result<nlohmann::json> ParseJson(std::string_view text);

// Decodes the escapes of a JSON string body (no quotes around it). An escape
// that is not valid JSON is kept as it stands; a lone surrogate gives U+FFFD.
std::string DecodeJsonEscapes(std::string_view body);

// The JSON type name of a value, for error texts ("number", "object", ...).
std::string_view JsonTypeName(const nlohmann::json& value);

}  // namespace tallowin::util
