// Building, reading and printing a field selection by paths such as "a.b.c".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query/collection_operators.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::query {

// Paths are cut at every delimiter (default "."); empty parts stay, and an
// empty delimiter cuts a path into its single characters.
std::vector<std::string> SplitFieldPath(std::string_view path, std::string_view delimiter = ".");

// The most parts a path may have: each part is a nested message, which the
// runtime copies, encodes and destroys by recursion, so a far deeper
// selection would overflow the stack on its way out (and no decoder takes
// back more than a few dozen levels).
inline constexpr std::size_t kMaxFieldPathParts = 1000;

// Adds the path; existing entries and their sub-fields stay. An empty path
// changes nothing; a path of more than kMaxFieldPathParts parts is refused
// and changes nothing.
Error Add(infoblox::api::FieldSelection& selection, std::string_view path, std::string_view delimiter = ".");

// Removes the entry at the path with everything below it; true when it was
// there. Emptied parents stay.
bool Delete(infoblox::api::FieldSelection& selection, std::string_view path, std::string_view delimiter = ".");

// The entry at the path, or null.
const infoblox::api::Field* Get(const infoblox::api::FieldSelection& selection, std::string_view path,
                                std::string_view delimiter = ".");
infoblox::api::Field* Get(infoblox::api::FieldSelection& selection, std::string_view path,
                          std::string_view delimiter = ".");

// The dotted paths of all leaves, built from the entries' names; in no
// particular order. An absent selection gives none. The walk keeps its own
// stack, so a selection of any depth is read.
std::vector<std::string> AllFieldStrings(const infoblox::api::FieldSelection* selection);

// AllFieldStrings joined by ",".
std::string GoString(const infoblox::api::FieldSelection& selection);

}  // namespace tallowin::query
