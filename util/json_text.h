// Small JSON helpers for hand-written JSON forms.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::util {

// Appends text as a JSON string (with the quotes). Besides the escapes JSON
// requires, <, > and & are written as \u003c, \u003e and \u0026, U+2028
// and U+2029 as \u2028 and \u2029, and ill-formed UTF-8 as \ufffd, so the
// result is safe to embed in HTML and always well-formed.
void AppendJSONString(std::string& out, std::string_view text);
std::string QuoteJSON(std::string_view text);

// Parses one JSON document. Ill-formed UTF-8 and malformed JSON give an
// error naming the place; nothing is thrown.
Result<nlohmann::json> ParseJSON(std::string_view text);

// Decodes the escapes of a JSON string body (no quotes around it). An escape
// that is not valid JSON is kept as it stands; a lone surrogate gives U+FFFD.
std::string DecodeJSONEscapes(std::string_view body);

// The JSON type name of a value, for error texts ("number", "object", ...).
std::string_view JSONTypeName(const nlohmann::json& value);

}  // namespace tallowin::util
