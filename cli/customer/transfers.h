// The zone transfers between the numbered environments: the direct copy
// with every identifier kept, the export to a file and its import under new
// identifiers, and the copies of a zone's head records.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/clients/call.h"
#include "cli/clients/site_map_clients.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// Sends the zone information with CustomerId = customer and returns the
// created record.
Result<manage_task_map::ZoneInfo> CreateZoneInfo(const CallContext& ctx, clients::OperateZoneServerClient& c,
                                                 manage_task_map::ZoneInfo& info, const UUID& customer);
// One create per record, in order; the first failure is the error and the
// records after it are not sent.
[[nodiscard]] Error CreatePois(const CallContext& ctx, clients::OperatePoiServerClient& c,
                               const std::vector<manage_task_map::PointOfInterest>& pois);
[[nodiscard]] Error CreateSegs(const CallContext& ctx, clients::OperateSegServerClient& c,
                               const std::vector<manage_task_map::Seg>& segs);
[[nodiscard]] Error CreateEditLayouts(const CallContext& ctx, clients::OperateEditLayoutServerClient& c,
                                      const std::vector<manage_task_map::EditLayouts>& layouts);

// `map copy-all-data` after its checks: the zone version and what hangs
// from it, read in the source and created in the target with the same
// identifiers. Failed optional steps are logged and counted; when any was,
// the result is the error "<n> step(s) of the copy failed" and "success" is
// not printed.
[[nodiscard]] Error CopyAllData(const CallContext& ctx, std::ostream& out, int sourceEnv, int targetEnv,
                                const UUID& zoneDataId, const UUID& customer);

}  // namespace tallowin::cli::customer

namespace tallowin::cli::customer {

// The identifier lists of an export: valid, non-nil entries, each once, in
// their order; an absent list stays absent.
std::optional<utils::UUIDs> deduplicateUUIDs(const utils::UUIDs* ids);

// `map export` after its checks: reads the zone version and what hangs from
// it in environment sourceEnv and writes the export file to path, printing
// its progress lines.
[[nodiscard]] Error ExportZone(const CallContext& ctx, std::ostream& out, int sourceEnv, const UUID& zoneDataId,
                               const std::string& path);

}  // namespace tallowin::cli::customer
