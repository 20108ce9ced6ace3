// The zone records of a customer site: zone information records, their
// versions (zone data), reading, editing and deleting a zone, on the
// customer API endpoint of the selected environment. A zone is named by one
// of its versions; the information record is the one it points to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/clients/call.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// One page of twenty zone information records from offset, as a table.
[[nodiscard]] Error ListZones(const CallContext& ctx, std::ostream& out, int32_t offset);
// One page of twenty zone versions from offset, as a table.
[[nodiscard]] Error ListZoneData(const CallContext& ctx, std::ostream& out, int32_t offset);
// The version with its information record, as a table of one row.
[[nodiscard]] Error ReadZone(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId);

// The edits of `zone update`: an empty text or a rotation of 0 leaves the
// field as it was.
struct ZoneEdit {
  std::string building;
  std::string floor;
  std::string name;
  float rotation = 0;
};
// Edits the information record in place and sends it back whole.
[[nodiscard]] Error UpdateZone(const CallContext& ctx, const UUID& zoneDataId, const ZoneEdit& edit);
// Marks the information record deleted (now), then the version.
[[nodiscard]] Error DeleteZone(const CallContext& ctx, const UUID& zoneDataId);

}  // namespace tallowin::cli::customer
