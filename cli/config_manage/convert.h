// Values as users write them (YAML) and as the configuration service keeps
// them (JSON text of one object), and the conversions between the two.
//
// Integers stay exact in both directions: an integer is kept as its digits,
// however large; only numbers with a fraction or an exponent go through a
// double.
#pragma once

#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::cli::config_manage {

// One YAML document whose top level is a mapping, as compact JSON with the
// object keys sorted. An empty document (or a top-level null) gives "null".
// Fails on a document that does not parse, more than one document, a top
// level that is not a mapping, a nested mapping key that is not text,
// a duplicate key, and values JSON cannot hold (.inf, .nan).
Result<std::string> yamlToJsonBytes(std::string_view yaml);

// A JSON text as one YAML document in block style, four blanks of
// indentation, mapping keys in natural order, strings that would read back
// as another type quoted, multi-line strings as literal blocks.
Result<std::string> jsonToYamlBytes(std::string_view json);

// Natural order: where two texts first differ, runs of digits compare by
// their numeric value.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace tallowin::cli::config_manage
