// customer zone: zone information records and their versions; and the
// zone copy between environments, which sits under `map`.
#include "cli/customer/environments.h"
#include "cli/customer/transfers.h"
#include "cli/customer/zones.h"
#include "cmd/customer/customer.h"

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

// Shared by read, update and delete. It fills zone_data_id, a different field from the zone_id
// that --sourceZoneId fills, so a handler must read the one its own flag sets.
void DeclareZoneId(Command& cmd) {
  cmd.PersistentFlags().String(&CustomerFlags().zone_data_id, "zoneId", "z", "", "zone id");
  cmd.MarkPersistentFlagRequired("zoneId");
}

}  // namespace

// Declares and attaches the zone commands, then hangs copy-all-data under `map`, which has to be
// among the customer's children by then.
void registerZoneCommand(Command* customer) {
  Flags& f = CustomerFlags();
  customer->AddCommand(&zoneCmd);

  zoneList.PersistentFlags().Int32(&f.offset, "offset", "o", 0, "Set pagination offset");
  Handle(zoneList, [&f](std::ostream& out) { return ops::ListZones(Context(), out, f.offset); });
  zoneCmd.AddCommand(&zoneList);

  zoneListData.PersistentFlags().Int32(&f.offset, "offset", "o", 0, "Set pagination offset");
  Handle(zoneListData, [&f](std::ostream& out) { return ops::ListZoneData(Context(), out, f.offset); });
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
    // Required by DeclareZoneId, so the handler need not test for a missing flag, only for text
    // that does not parse.
    UUID id = ParseId(f.zone_data_id);
    return ops::ReadZone(Context(), out, id);
  });
  zoneCmd.AddCommand(&zoneRead);

  DeclareZoneId(zoneUpdate);
  zoneUpdate.PersistentFlags().String(&f.building, "building", "b", "", "zone building");
  zoneUpdate.PersistentFlags().String(&f.floor, "floor", "f", "", "zone floor");
  zoneUpdate.PersistentFlags().String(&f.zone_name, "zoneName", "n", "", "zone name");
  zoneUpdate.PersistentFlags().Float32(&f.rotation, "rotation", "r", 0, "zone rotation");
  Handle(zoneUpdate, [&f](std::ostream& out) {
    out << "Updating a zone object\n";
    UUID id = ParseId(f.zone_data_id);
    // The values are positional, and the first three are all strings, so swapping two would still
    // compile. A flag left out arrives as an empty string or 0: giving `--rotation 0` and giving
    // no rotation build the same edit.
    ops::ZoneEdit edit{f.building, f.floor, f.zone_name, f.rotation};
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
  copyAllData.PersistentFlags().Int32(&f.source_env, "sourceEnv", "s", 0, "env 0 or 1 or 2 or 3");
  copyAllData.PersistentFlags().String(&f.customer_id, "customer-id", "c", "", "Select customer");
  copyAllData.PersistentFlags().Int32(&f.target_env, "targetEnv", "t", 0, "env 0 or 1 or 2 or 3");
  // Both environments must be typed although their default is 0, so a copy cannot run from or to
  // environment 0 merely because a flag was forgotten.
  for (const char* name : {"sourceZoneId", "sourceEnv", "customer-id", "targetEnv"}) {
    copyAllData.MarkPersistentFlagRequired(name);
  }
  Handle(copyAllData, [&f](std::ostream& out) {
    // Flushed at once so that the line shows before the checks and the copy, instead of waiting in
    // the buffer until the action returns.
    out << "check params\n" << std::flush;
    // The two environments are judged together, before either identifier is parsed and before
    // anything is copied.
    if (Error err = ops::CheckEnvPair(f.source_env, f.target_env)) return err;
    UUID zone = ParseId(f.zone_id);
    UUID customer = ParseId(f.customer_id);
    return ops::CopyAllData(Context(), out, f.source_env, f.target_env, zone, customer);
  });
  // Under `map`, the parent of the other transfers.
  for (Command* c : customer->Commands()) {
    // Found by name among the children already attached. If `map` is not there yet, the loop
    // matches nothing and copy-all-data ends up under no parent, with no error raised.
    if (c->Name() == "map") c->AddCommand(&copyAllData);
  }
}

}  // namespace tallowin::cmd
