// Texts and values of flags as users type and see them: quoting, number and
// boolean syntax, comma-separated lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "robot-libs/utils/error.h"
#include "robot-libs/utils/text.h"

namespace tallowin::command::values {

// Double-quoted with backslash escapes, and one character in single quotes.
using tallowin::Quote;
using tallowin::QuoteChar;

// Numbers in the syntax of the tool's flags: integers in decimal or with a
// 0b/0o/0x prefix (a leading 0 is octal), underscores between digits; floats
// in decimal or hexadecimal (with a p exponent), "inf", "infinity", "nan".
// Errors read `strconv.ParseInt: parsing "x": invalid syntax`. The 32-bit
// forms refuse what does not fit ("value out of range"); a float is rounded
// once, straight from its text to the nearest 32-bit value.
Result<bool> ParseBool(const std::string& s);
Result<int64_t> ParseInt(const std::string& s);
Result<int32_t> ParseInt32(const std::string& s);
Result<double> ParseFloat(const std::string& s);
Result<float> ParseFloat32(const std::string& s);

// The shortest text that reads back as the same number ("0.5", "1e+06"); a
// 32-bit value as the shortest that reads back as that 32-bit value.
std::string FormatFloat(double v);
std::string FormatFloat32(float v);

// One comma-separated record; fields may be double-quoted ("a,b",c).
// An empty text is an empty list.
Result<std::vector<std::string>> ReadList(const std::string& s);
// The list as a record, quoting fields where needed, in square brackets.
std::string FormatList(const std::vector<std::string>& items);

}  // namespace tallowin::command::values
