// customer map: map records, their zone links and the zone transfers.
#include "cli/customer/environments.h"
#include "cli/customer/map_copy.h"
#include "cli/customer/maps.h"
#include "cli/customer/robot_map_import.h"
#include "cli/customer/robot_map_upload.h"
#include "cli/customer/transfers.h"
#include "cli/customer/zone_import.h"
#include "cmd/customer/customer.h"

namespace tallowin::cmd {
namespace {

using namespace customer;
namespace ops = cli::customer;

Command mapCmd("map", "Manage map objects");
Command mapList("list", "List map objects");
Command mapListZones("list-zones-of-map", "List zones of map");
Command mapCreate("create", "Create a new map object");
Command mapRead("read", "Read a map object");
Command mapUpdate("update", "Update a map object");
Command mapDelete("delete", "Delete a map object");
Command mapImport("import", "import map");
Command mapCopy("copy", "copy map");
Command mapCopyToStaging1("copy-to-staging1", "copy map to staging1");
Command mapUpload("upload", "upload map file");
Command mapUploadPbstream("upload-pbstream", "upload pbstream");
Command mapExport("export", "Export a zone to a JSON file");
Command mapImportFile("import-file", "Import a zone from a JSON export file");

}  // namespace

// Declares each map command's flags, sets its handler and attaches it to `map`. A failed marking
// in list-zones-of-map or create returns an error at once, leaving the commands further down
// unattached; the results of the other markings are not looked at.
Error registerMapCommand(Command* customer) {
  // The flag set is a static object, so the handlers below may capture f by reference and still
  // use it long after this function has returned.
  Flags& f = CustomerFlags();
  customer->AddCommand(&mapCmd);

  mapList.PersistentFlags().Int32(&f.offset, "offset", "o", 0, "Set pagination offset");
  Handle(mapList, [&f](std::ostream& out) { return ops::ListMaps(Context(), out, f.offset); });
  mapCmd.AddCommand(&mapList);

  // --map-id here and --mapId further down are two spellings bound to the same map_id field. A
  // handler reads the field and need not know which spelling its command declares.
  mapListZones.PersistentFlags().String(&f.map_id, "map-id", "m", "", "map id");
  if (!mapListZones.MarkPersistentFlagRequired("map-id")) return Error("no flag map-id");
  Handle(mapListZones, [&f](std::ostream& out) { return ops::ListZonesOfMap(Context(), out, ParseId(f.map_id)); });
  mapCmd.AddCommand(&mapListZones);

  mapCreate.PersistentFlags().StringList(&f.zone_ids, "zone-ids", "z", {}, "zone ids");
  mapCreate.PersistentFlags().String(&f.map_name, "map-name", "n", "", "map name");
  mapCreate.PersistentFlags().String(&f.customer_id, "customer-id", "c", "", "Select customer");
  for (const char* name : {"zone-ids", "map-name", "customer-id"}) {
    if (!mapCreate.MarkPersistentFlagRequired(name)) return Errorf("no flag %s", name);
  }
  Handle(mapCreate, [&f](std::ostream& out) {
    out << "Creating a new map object\n";
    // The customer is parsed before the zones, so when both are bad it is the customer's error
    // that ends the command. Nothing is sent until both have parsed.
    UUID customer = ParseId(f.customer_id);
    std::vector<UUID> zones = ParseIds(f.zone_ids);
    return ops::CreateMap(Context(), customer, f.map_name, zones);
  });
  mapCmd.AddCommand(&mapCreate);

  mapRead.PersistentFlags().String(&f.map_id, "map-id", "m", "", "map id");
  mapRead.MarkPersistentFlagRequired("map-id");
  Handle(mapRead, [&f](std::ostream& out) {
    out << "Reading a map object\n";
    UUID id = ParseId(f.map_id);
    return ops::ReadMap(Context(), out, id);
  });
  mapCmd.AddCommand(&mapRead);

  // Only the map identifier is required. The name and the zones may each be left out, and the
  // handler tells that from their empty values.
  mapUpdate.PersistentFlags().StringList(&f.zone_ids, "zone-ids", "z", {}, "zone ids");
  mapUpdate.PersistentFlags().String(&f.map_name, "map-name", "n", "", "map name");
  mapUpdate.PersistentFlags().String(&f.map_id, "map-id", "m", "", "map id");
  mapUpdate.MarkPersistentFlagRequired("map-id");
  Handle(mapUpdate, [&f](std::ostream& out) {
    out << "Updating a map object\n";
    // With neither a name nor zones there is nothing to change, so the command succeeds without a
    // call. This comes before parsing: `map update -m xyz` returns here and the text xyz is not
    // examined. If just one of the two is given, the other goes on to UpdateMap empty.
    if (f.map_name.empty() && f.zone_ids.empty()) return Error();
    UUID id = ParseId(f.map_id);
    std::vector<UUID> zones = ParseIds(f.zone_ids);
    return ops::UpdateMap(Context(), id, f.map_name, zones);
  });
  mapCmd.AddCommand(&mapUpdate);

  mapDelete.PersistentFlags().StringList(&f.map_ids, "mapIds", "m", {}, "map ids");
  mapDelete.MarkPersistentFlagRequired("mapIds");
  Handle(mapDelete, [&f](std::ostream& out) {
    out << "Deleting a map object\n";
    // The whole list is parsed before DeleteMaps is called, so one bad identifier among several
    // stops the command before any map is deleted.
    std::vector<UUID> maps = ParseIds(f.map_ids);
    return ops::DeleteMaps(Context(), maps);
  });
  mapCmd.AddCommand(&mapDelete);

  DeclareMapIdAndCustomer(mapImport);
  Handle(mapImport, [&f](std::ostream&) {
    UUID map = ParseId(f.map_id);
    UUID customer = ParseId(f.customer_id);
    return ops::ImportMap(Context(), map, customer);
  });
  mapCmd.AddCommand(&mapImport);

  DeclareMapIdAndCustomer(mapCopy);
  mapCopy.PersistentFlags().String(&f.rename, "rename", "r", "", "rename");
  Handle(mapCopy, [&f](std::ostream& out) {
    // The value of --mapId is used as a zone identifier here and in copy-to-staging1, whereas
    // import and upload pass the same flag on as a map.
    UUID zone = ParseId(f.map_id);
    UUID customer = ParseId(f.customer_id);
    return ops::CopyZone(Context(), out, zone, customer, f.rename);
  });
  mapCmd.AddCommand(&mapCopy);

  // The target is fixed by the command itself, so there is no environment flag, and unlike `copy`
  // it takes no new name.
  DeclareMapIdAndCustomer(mapCopyToStaging1);
  Handle(mapCopyToStaging1, [&f](std::ostream& out) {
    UUID zone = ParseId(f.map_id);
    UUID customer = ParseId(f.customer_id);
    return ops::CopyZoneToStaging1(Context(), out, zone, customer);
  });
  mapCmd.AddCommand(&mapCopyToStaging1);

  // Does not use DeclareMapIdAndCustomer: only --mapId is required here, and the customer comes
  // from the flag declared on the `customer` group.
  mapUpload.PersistentFlags().String(&f.map_id, "mapId", "m", "", "map id");
  mapUpload.PersistentFlags().Int32(&f.env, "env", "e", 0, "env 0 or 1");
  mapUpload.PersistentFlags().String(&f.map_name, "map-name", "n", "", "map name");
  mapUpload.PersistentFlags().String(&f.building, "building", "b", "", "zone building");
  mapUpload.PersistentFlags().String(&f.floor, "floor", "f", "", "zone floor");
  mapUpload.MarkPersistentFlagRequired("mapId");
  Handle(mapUpload, [&f](std::ostream& out) {
    // Everything typed is checked before the first file is touched.
    ops::MapUpload up;
    up.map = ParseId(f.map_id);
    up.env = f.env;
    // The order decides which error is seen first: map identifier, then environment, then
    // customer. The environment is refused here, before UploadMap starts.
    if (Error e = ops::CheckTargetEnv(up.env)) return e;
    up.customer = ParseId(f.customer_id);
    up.name = f.map_name;
    up.building = f.building;
    up.floor = f.floor;
    return ops::UploadMap(Context(), out, up);
  });
  mapCmd.AddCommand(&mapUpload);

  mapUploadPbstream.PersistentFlags().String(&f.map_id, "mapId", "m", "", "map id");
  mapUploadPbstream.MarkPersistentFlagRequired("mapId");
  // The argument is parsed before UploadPbstream is entered, so a bad identifier ends the process
  // first. This operation is given neither a call context nor the output stream.
  Handle(mapUploadPbstream, [&f](std::ostream&) { return ops::UploadPbstream(ParseId(f.map_id)); });
  mapCmd.AddCommand(&mapUploadPbstream);

  mapExport.PersistentFlags().String(&f.zone_id, "zone-id", "z", "", "zone data id to export");
  // Not marked required: when the flag is left out the value is 0, which the help text lists as
  // STAGING0.
  mapExport.PersistentFlags().Int32(&f.source_env, "source-env", "s", 0,
                                    "source env 0=STAGING0, 1=STAGING1, 2=TESTING, 3=QA");
  mapExport.PersistentFlags().String(&f.output, "output", "o", "", "output file path (default: <zone-id>.json)");
  mapExport.MarkPersistentFlagRequired("zone-id");
  Handle(mapExport, [&f](std::ostream& out) {
    // An environment out of range is returned as an error before the zone identifier is parsed, so
    // it is the one reported when both are wrong.
    if (Error err = ops::CheckSourceEnv(f.source_env)) return err;
    UUID zone = ParseId(f.zone_id);
    // The default name is built from the identifier, never from the typed
    // text, which may hold braces, a prefix or a path.
    return ops::ExportZone(Context(), out, f.source_env, zone, f.output.empty() ? zone.String() + ".json" : f.output);
  });
  mapCmd.AddCommand(&mapExport);

  mapImportFile.PersistentFlags().String(&f.file, "file", "f", "", "import JSON file path");
  mapImportFile.PersistentFlags().String(&f.customer_id, "customer-id", "c", "", "target customer id");
  mapImportFile.PersistentFlags().Int32(&f.target_env, "target-env", "t", 0,
                                        "target env 0=STAGING0, 1=STAGING1, 2=TESTING, 3=QA");
  mapImportFile.PersistentFlags().String(&f.rename, "rename", "r", "", "rename zone on import");
  mapImportFile.MarkPersistentFlagRequired("file");
  mapImportFile.MarkPersistentFlagRequired("customer-id");
  Handle(mapImportFile, [&f](std::ostream& out) {
    if (Error err = ops::CheckTargetEnv(f.target_env)) return err;
    // The customer goes on as the typed text, not through ParseId as in the commands above, so
    // checking it is left to ImportZone. An empty rename means the flag was not given.
    return ops::ImportZone(Context(), out, f.target_env, f.file, f.customer_id, f.rename);
  });
  mapCmd.AddCommand(&mapImportFile);
  return Error();
}

}  // namespace tallowin::cmd
