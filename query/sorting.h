// Texts of sort criteria and search queries.
#pragma once

#include <string>

#include "query/collection_operators.pb.h"

namespace tallowin::query {

bool IsAsc(const infoblox::api::SortCriteria& c);
bool IsDesc(const infoblox::api::SortCriteria& c);

// "<tag> <order>", e.g. "name DESC"; an undeclared order prints its number.
std::string GoString(const infoblox::api::SortCriteria& c);
// The criteria's texts joined by ", ".
std::string GoString(const infoblox::api::Sorting& s);
// The query as it stands.
std::string GoString(const infoblox::api::Searching& s);

}  // namespace tallowin::query
