#include "util/camel.h"

namespace tallowin::util {
namespace {

// Compiled at start-up and kept for the life of the process; only read
// afterwards, so any thread may use them.
const re2::RE2 first_cap("(.)([A-Z][a-z]+)");
const re2::RE2 all_cap("([a-z0-9])([A-Z])");

}  // namespace

const re2::RE2& FirstCapPattern() { return first_cap; }
const re2::RE2& AllCapPattern() { return all_cap; }

}  // namespace tallowin::util
