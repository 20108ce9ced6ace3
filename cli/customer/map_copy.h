// Copies of a zone version's head records under new identifiers: `map
// copy` inside STAGING0 and `map copy-to-staging1` from STAGING0 to
// STAGING1. The records that hang from the version (points of interest,
// segments, edit layouts, compartments) are not copied: the copy names the
// source's.
#pragma once

#include <ostream>
#include <string>

#include "cli/clients/call.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// `map copy`: reads the zone data, its zone information and provenance
// record in STAGING0 and creates the three again under two new identifiers
// for customer, the copy being a current version whose provenance names the
// new zone data. A non-empty rename is the copy's name and is printed
// first; the new identifiers and name are printed last.
[[nodiscard]] Error CopyZone(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId, const UUID& customer,
                             const std::string& rename);

// `map copy-to-staging1`: reads the zone data and zone information in
// STAGING0 and creates both in STAGING1 under two new identifiers, for
// customer, the zone data as a current version. Once both exist it warns
// on out when the zone data's lists name records, which stay in STAGING0.
[[nodiscard]] Error CopyZoneToStaging1(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId,
                                       const UUID& customer);

}  // namespace tallowin::cli::customer
