// The map records of a customer site: listing, reading, creating, making a
// new version and deleting, on the customer API endpoint of the selected
// environment. Every identifier comes parsed, so a bad one is refused before
// the first call. A failed call ends the operation with the call's error,
// prefixed with the step; the calls before it stay made.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/clients/call.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// One page of twenty maps from offset, with no filter, as a table.
[[nodiscard]] Error ListMaps(const CallContext& ctx, std::ostream& out, int32_t offset);
// The zones of the map's live links, every page of them.
[[nodiscard]] Error ListZonesOfMap(const CallContext& ctx, std::ostream& out, const UUID& mapId);
// A new map with a fresh identifier, linked to the zones in order.
[[nodiscard]] Error CreateMap(const CallContext& ctx, const UUID& customerId, const std::string& name,
                              const std::vector<UUID>& zoneIds);
[[nodiscard]] Error ReadMap(const CallContext& ctx, std::ostream& out, const UUID& mapId);
// A new version of a current map: a copy under a fresh identifier (renamed
// when name is not empty) that the old version then points to. With zoneIds
// the new version is linked to exactly those and the old links end; without,
// it is linked to the old version's zones and the old links stay. A version
// already replaced or deleted is refused before anything changes.
[[nodiscard]] Error UpdateMap(const CallContext& ctx, const UUID& mapId, const std::string& name,
                              const std::vector<UUID>& zoneIds);
// Per map in order: ends its live links, then marks it deleted.
[[nodiscard]] Error DeleteMaps(const CallContext& ctx, const std::vector<UUID>& mapIds);

}  // namespace tallowin::cli::customer
