// What the customer commands' tables and calls share: the cells of
// identifiers and times, the paged footer, the paging of the listings and
// the text of a failed step.
#pragma once

#include <google/protobuf/timestamp.pb.h>

#include <cstdint>
#include <string>

#include "query/collection_operators.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/table/table.h"
#include "robot-libs/utils/error.h"
#include "utils/uuid.pb.h"

namespace tallowin::cli::customer {

// The rows a listing asks for at a time.
inline constexpr int32_t kPageLimit = 20;

// The canonical text of an identifier field; ToUUID's error for an absent
// one or one that is not 16 bytes long.
Result<std::string> IdCell(bool present, const utils::UUID& id);
#define TALLOWIN_ID_CELL(msg, field) ::tallowin::cli::customer::IdCell((msg).has_##field(), (msg).field())

// A time in UTC, "2006-01-02 15:04:05.5 +0000 UTC": the fraction without
// its trailing zeros (none when zero); an absent time is the epoch.
std::string TimeCell(const google::protobuf::Timestamp* t);
inline std::string TimeCell(bool present, const google::protobuf::Timestamp& t) {
  return TimeCell(present ? &t : nullptr);
}

// The footer of a paged listing: `cells` cells, the last holding
// "Next Offset @<offset>".
table::Row PagedFooter(size_t cells, const infoblox::api::PageInfo& info);

// The paging of one page of a listing: from offset, kPageLimit rows.
infoblox::api::Pagination Page(int32_t offset);

// The id that marks a deleted version: sixteen 0xff bytes.
UUID DeletedMark();

// A failed step: "<step>: <the call's error>".
Error StepFailed(const std::string& step, const Error& cause);

}  // namespace tallowin::cli::customer
