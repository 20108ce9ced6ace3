// Reading a whole JSON text with nlohmann/json.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tallowin {

// Parses text as one JSON document, as nlohmann's parse does with the same
// allow_exceptions (a parse_error thrown, or a discarded value), but the
// whole text: the library's lexer takes a NUL byte for the end of its input
// whatever length it was handed, so "[1]", a NUL and "junk" would read as
// [1]. No JSON text holds a NUL (in a string it must be escaped), so a text
// holding one is refused. Json may be nlohmann::ordered_json, which keeps
// the members in the text's order.
template <typename Json = nlohmann::json>
Json ParseWholeJson(std::string_view text, bool allow_exceptions = true) {
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (!allow_exceptions) return Json(Json::value_t::discarded);
    throw Json::parse_error::create(101, nul + 1, "a NUL byte, which no JSON text holds",
                                    static_cast<const Json*>(nullptr));
  }
  return Json::parse(text.begin(), text.end(), nullptr, allow_exceptions);
}

}  // namespace tallowin
