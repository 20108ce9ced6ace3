// Patterns that find the word boundaries inside camel-case names.
#pragma once

#include <re2/re2.h>

namespace tallowin::util {

// "(.)([A-Z][a-z]+)": a character followed by a capitalised word.
const re2::RE2& FirstCapPattern();
// "([a-z0-9])([A-Z])": a lower-case letter or digit followed by a capital.
const re2::RE2& AllCapPattern();

}  // namespace tallowin::util
