// customer zone: zone information records and their versions; and the
// zone copy between environments, which sits under `map`.
#include <cfloat>
#include <cmath>

#include "cli/customer/environments.h"
#include "cli/customer/transfers.h"
#include "cli/customer/zones.h"
#include "cmd/customer/customer.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

using namespace customer;
namespace ops = cli::customer;

Command zoneCmd("zone", "Manage zone objects");
Command zoneList("list", "List zone objects");
Command zoneListData("list-data", "List zone data objects");
Command zoneCreate("create", "Create a new zone object");
Command zoneRead("read", "Read a zone object");
Command zoneUpdate("update", "Update a zone object");
Command zoneDelete("delete", "Delete a zone object");
Command copyAllData("copy-all-data", "Copy all zone data from one zone to another");

float Float32Flag(double v, const char* name) {
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) Fatal(Errorf("--%s %g is out of range", name, v));
  return static_cast<float>(v);
}

void DeclareZoneId(Command& cmd) {
  cmd.PersistentFlags().String(&CustomerFlags().zone_data_id, "zoneId", "z", "", "zone id");
  cmd.MarkPersistentFlagRequired("zoneId");
}

}  // namespace

void registerZoneCommand(Command* customer) {
  Flags& f = CustomerFlags();
  customer->AddCommand(&zoneCmd);

  zoneList.PersistentFlags().Int(&f.offset, "offset", "o", 0, "Set pagination offset");
  Handle(zoneList, [&f](std::ostream& out) { return ops::ListZones(Context(), out, Int32Flag(f.offset, "offset")); });
  zoneCmd.AddCommand(&zoneList);

  zoneListData.PersistentFlags().Int(&f.offset, "offset", "o", 0, "Set pagination offset");
  Handle(zoneListData,
         [&f](std::ostream& out) { return ops::ListZoneData(Context(), out, Int32Flag(f.offset, "offset")); });
  zoneCmd.AddCommand(&zoneListData);

  // Zones are made by the transfer commands; this one only says so.
  Handle(zoneCreate, [](std::ostream& out) {
    out << "Creating a new zone object\n";
    return Error();
  });
  zoneCmd.AddCommand(&zoneCreate);

  DeclareZoneId(zoneRead);
  Handle(zoneRead, [&f](std::ostream& out) {
    out << "Reading a zone object\n";
    UUID id = ParseId(f.zone_data_id);
    return ops::ReadZone(Context(), out, id);
  });
  zoneCmd.AddCommand(&zoneRead);

  DeclareZoneId(zoneUpdate);
  zoneUpdate.PersistentFlags().String(&f.building, "building", "b", "", "zone building");
  zoneUpdate.PersistentFlags().String(&f.floor, "floor", "f", "", "zone floor");
  zoneUpdate.PersistentFlags().String(&f.zone_name, "zoneName", "n", "", "zone name");
  zoneUpdate.PersistentFlags().Float(&f.rotation, "rotation", "r", 0, "zone rotation");
  Handle(zoneUpdate, [&f](std::ostream& out) {
    out << "Updating a zone object\n";
    UUID id = ParseId(f.zone_data_id);
    ops::ZoneEdit edit{f.building, f.floor, f.zone_name, Float32Flag(f.rotation, "rotation")};
    return ops::UpdateZone(Context(), id, edit);
  });
  zoneCmd.AddCommand(&zoneUpdate);

  DeclareZoneId(zoneDelete);
  Handle(zoneDelete, [&f](std::ostream& out) {
    out << "Deleting a zone object\n";
    UUID id = ParseId(f.zone_data_id);
    return ops::DeleteZone(Context(), id);
  });
  zoneCmd.AddCommand(&zoneDelete);

  copyAllData.PersistentFlags().String(&f.zone_id, "sourceZoneId", "z", "", "source_zone id");
  copyAllData.PersistentFlags().Int(&f.source_env, "sourceEnv", "s", 0, "env 0 or 1 or 2 or 3");
  copyAllData.PersistentFlags().String(&f.customer_id, "customer-id", "c", "", "Select customer");
  copyAllData.PersistentFlags().Int(&f.target_env, "targetEnv", "t", 0, "env 0 or 1 or 2 or 3");
  for (const char* name : {"sourceZoneId", "sourceEnv", "customer-id", "targetEnv"}) {
    copyAllData.MarkPersistentFlagRequired(name);
  }
  Handle(copyAllData, [&f](std::ostream& out) {
    out << "check params\n" << std::flush;
    int32_t source = Int32Flag(f.source_env, "sourceEnv"), target = Int32Flag(f.target_env, "targetEnv");
    if (Error err = ops::CheckEnvPair(source, target)) return err;
    UUID zone = ParseId(f.zone_id);
    UUID customer = ParseId(f.customer_id);
    return ops::CopyAllData(Context(), out, source, target, zone, customer);
  });
  // Under `map`, the parent of the other transfers.
  for (Command* c : customer->Commands()) {
    if (c->Name() == "map") c->AddCommand(&copyAllData);
  }
}

}  // namespace tallowin::cmd
