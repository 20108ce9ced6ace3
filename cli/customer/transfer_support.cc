/*
 * Opens the clients of one environment over a single channel, and filters identifiers that arrive
 * in protobuf form, with nil taken as no identifier.
 */
#include "cli/customer/transfer_support.h"

#include <unordered_set>

#include "cli/connect.h"
#include "cli/customer/environments.h"

namespace tallowin::cli::customer {

Result<SiteMapClients> ConnectEnv(int n) {
  auto ep = CustomerEndpoint(n);
  if (!ep.ok()) return ep.error();
  auto ch = ep->GetGrpcConnection();
  if (!ch.ok()) return ch.error();
  SiteMapClients c;
  c.zone = clients::NewOperateZoneServerClient(*ch);
  c.poi = clients::NewOperatePoiServerClient(*ch);
  c.seg = clients::NewOperateSegServerClient(*ch);
  c.edit_layout = clients::NewOperateEditLayoutServerClient(*ch);
  c.compartment = clients::NewOperateCompartmentServerClient(*ch);
  return c;
}

bool NamesRecord(bool present, const utils::UUID& id) {
  if (!present) return false;
  auto u = ToUUID(&id);
  // An identifier that fails to convert still counts as naming a record; only absence or nil says
  // no.
  return !u.ok() || !u->IsNil();
}

std::vector<UUID> DistinctIds(const utils::UUIDs* ids) {
  std::vector<UUID> out;
  if (ids == nullptr) return out;
  std::unordered_set<UUID> seen;
  for (const auto& pb : ids->uuids()) {
    auto id = ToUUID(&pb);
    // The insert is tested last, so only valid identifiers enter seen: A, nil, A, B gives A, B.
    if (!id.ok() || id->IsNil() || !seen.insert(*id).second) continue;
    out.push_back(*id);
  }
  return out;
}

}  // namespace tallowin::cli::customer
