// Paging markers of Pagination and PageInfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "query/collection_operators.pb.h"

namespace tallowin::query {

// A reply carrying this page token or offset is the last page.
inline constexpr std::string_view kLastPageToken = "null";
inline constexpr std::int32_t kLastPageOffset = 1 << 30;  // 1073741824
// The limit applied when neither the request nor the caller sets one.
inline constexpr std::int32_t kDefaultLimit = 1000;

// True when the page token is "null" or the offset is 0; an absent
// Pagination asks for the first page.
bool FirstPage(const infoblox::api::Pagination* paging);

// The request's limit when it is not 0 (a negative limit is returned as it
// stands); else default_limit when it is given and above 0; else 1000.
std::int32_t DefaultLimit(const infoblox::api::Pagination* paging,
                          std::optional<std::int32_t> default_limit = std::nullopt);

// Mark a reply as the last page.
void SetLastToken(infoblox::api::PageInfo& info);
void SetLastOffset(infoblox::api::PageInfo& info);

// True when the reply marks the last page; an absent PageInfo does not.
bool NoMore(const infoblox::api::PageInfo* info);

}  // namespace tallowin::query
