// UTF-8 helpers: validity, simple case mapping, white-space trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin::util {

// (Whether text is well-formed UTF-8 as a whole: ValidUtf8 of
// robot-libs/utils/text.h.)
// Byte offset of the first ill-formed sequence, or text.size().
std::size_t InvalidUtf8Offset(std::string_view text);

// The code point that starts at text[i] (i < text.size()), advancing i past
// it; -1 for a byte that does not start a well-formed sequence, advancing i
// past that one byte.
int32_t NextCodePoint(std::string_view text, std::size_t& i);

// Each code point mapped by Unicode simple case mapping (from the Unicode
// data files of the build, tools/unicode-tables); bytes that are not
// well-formed UTF-8 are kept unchanged.
std::string SimpleLower(std::string_view text);
std::string SimpleUpper(std::string_view text);

// SimpleLower(a) == SimpleLower(b), without building either text.
bool EqualSimpleLower(std::string_view a, std::string_view b);

// text without leading and trailing Unicode white space (White_Space).
std::string_view TrimSpace(std::string_view text);

}  // namespace tallowin::util
