/*
 * Reads and writes the markers that end a paged listing and picks the page limit. NoMore accepts
 * either marker, so one call to SetLastToken or SetLastOffset is enough to end a listing.
 */
#include "query/paging.h"

namespace tallowin::query {

bool FirstPage(const infoblox::api::Pagination* paging) {
  if (paging == nullptr) return true;
  return paging->page_token() == kLastPageToken || paging->offset() == 0;
}

std::int32_t DefaultLimit(const infoblox::api::Pagination* paging, std::optional<std::int32_t> default_limit) {
  // An absent Pagination counts as limit 0 and so reaches the defaults.
  std::int32_t limit = paging == nullptr ? 0 : paging->limit();
  if (limit != 0) return limit;
  if (default_limit && *default_limit > 0) return *default_limit;
  return kDefaultLimit;
}

void SetLastToken(infoblox::api::PageInfo& info) { info.set_page_token(std::string(kLastPageToken)); }

void SetLastOffset(infoblox::api::PageInfo& info) { info.set_offset(kLastPageOffset); }

bool NoMore(const infoblox::api::PageInfo* info) {
  if (info == nullptr) return false;
  return info->offset() == kLastPageOffset || info->page_token() == kLastPageToken;
}

}  // namespace tallowin::query
