/*
 * Moves one map row from the robot's MySQL database into cloud records. ImportMap drives it: Setup
 * opens the database with the settings from RobotDbConfig, GetMapById fetches the row, and its
 * JSON columns and three files are read before anything is created. Points, segments and edit
 * layouts are then created one by one, and their returned identifiers are collected in the zone
 * data. After that the files are uploaded, and the zone data and zone information that refer to
 * all of this are registered last, with retries. While Setup waits for the database, HeldSignals
 * and Interrupted together let a stop signal end the wait in an orderly way.
 */
#include "cli/customer/robot_map_import.h"

#include <google/protobuf/util/time_util.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "cli/clients/site_map_clients.h"
#include "cli/customer/environments.h"
#include "cli/customer/robot_map_legacy.h"
#include "cli/customer/robot_map_upload.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/json.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
namespace ras = ::robot_api_server;
using orm::Kind;
using orm::MakeColumn;

// Waits up to `seconds` for SIGINT or SIGTERM, which are held back while
// the database is being reached. True when one came.
bool Interrupted(int seconds) {
  // Both signals must already be blocked in this thread, as HeldSignals does; otherwise they would
  // take their normal action instead of being collected by sigtimedwait.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  timespec left{seconds, 0};
  for (;;) {
    int sig = ::sigtimedwait(&set, nullptr, &left);
    if (sig == SIGINT || sig == SIGTERM) return true;
    // EAGAIN means the time ran out with no signal.
    if (sig < 0 && errno == EAGAIN) return false;
    // EINTR means a handler for some other signal ran, so waiting goes on. Any other failure
    // counts as not interrupted, and Setup simply tries the database again.
    if (sig < 0 && errno != EINTR) return false;
  }
}

// Holds SIGINT and SIGTERM back for its life, so that waiting can take them.
class HeldSignals {
 public:
  // The mask is set for the calling thread, and threads it starts later inherit it.
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  // Puts back the earlier mask rather than unblocking the two signals, so one that was blocked
  // before stays blocked.
  ~HeldSignals() {
    // A signal still pending acts as it would have.
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  // The mask in force before construction.
  sigset_t old_;
};

// Used for log lines only, so a list that cannot be turned into JSON becomes "?" and does not stop
// the import. The pointers refer into list and are used only during this call.
template <typename M>
std::string ListText(const std::vector<M>& list) {
  std::vector<const google::protobuf::Message*> ptrs;
  for (const auto& m : list) ptrs.push_back(&m);
  auto j = ToPlainJsonList(ptrs);
  return j.ok() ? *j : "?";
}

}  // namespace

// Binds each member to its column, with the type, default and index text that SetupMigrate hands
// to AutoMigrate and GetMapById relies on for reading. The arrays are static, so they are built
// once, on first use, and live until the program ends. A new member needs a line here to be stored
// or read.
const orm::Table& WorkMap::Table() {
  static const orm::Column kColumns[] = {
      MakeColumn<&WorkMap::created_on, Kind::kInt64>("CreatedOn", "created_on", ""),
      MakeColumn<&WorkMap::modified_on, Kind::kInt64>("ModifiedOn", "modified_on", "index:idx_modified"),
      MakeColumn<&WorkMap::deleted_on, Kind::kInt64>("DeletedOn", "deleted_on", ""),
      MakeColumn<&WorkMap::deleted, Kind::kInt64>("Deleted", "deleted", "not null;default:0"),
      MakeColumn<&WorkMap::id, Kind::kInt32>("ID", "id", "primaryKey;autoIncrement"),
      MakeColumn<&WorkMap::uuid, Kind::kString>("UUID", "uuid", "type:varchar(36);index:idx_uuid"),
      MakeColumn<&WorkMap::robot_id, Kind::kString>("RobotID", "robot_id", "type:varchar(255);not null"),
      MakeColumn<&WorkMap::name, Kind::kString>("Name", "name", "type:varchar(255)"),
      MakeColumn<&WorkMap::building, Kind::kString>("Building", "building", "type:varchar(255)"),
      MakeColumn<&WorkMap::floor, Kind::kString>("Floor", "floor", "type:varchar(255)"),
      MakeColumn<&WorkMap::user_id, Kind::kString>("UserID", "user_id", "type:varchar(255)"),
      MakeColumn<&WorkMap::zones, Kind::kString>("Zones", "zones", "type:json;default:('[]')"),
      MakeColumn<&WorkMap::original_addr, Kind::kString>("OriginalAddr", "original_addr", "type:varchar(255);not null"),
      MakeColumn<&WorkMap::pbstream_addr, Kind::kString>("PBStreamAddr", "pbstream_addr", "type:varchar(255);not null"),
      MakeColumn<&WorkMap::inuse_addr, Kind::kString>("InuseAddr", "inuse_addr", "type:varchar(255);not null"),
      MakeColumn<&WorkMap::thumbnail, Kind::kString>("Thumbnail", "thumbnail", "type:varchar(255)"),
      MakeColumn<&WorkMap::import_pkg, Kind::kString>("ImportPkg", "import_pkg", "type:varchar(255)"),
      MakeColumn<&WorkMap::resolution, Kind::kDouble>("Resolution", "resolution", "not null"),
      MakeColumn<&WorkMap::origin, Kind::kString>("Origin", "origin", "type:varchar(255);not null"),
      MakeColumn<&WorkMap::occupied_thresh, Kind::kDouble>("OccupiedThresh", "occupied_thresh", "not null"),
      MakeColumn<&WorkMap::free_thresh, Kind::kDouble>("FreeThresh", "free_thresh", "not null"),
      MakeColumn<&WorkMap::rotation, Kind::kDouble>("Rotation", "rotation", ""),
      MakeColumn<&WorkMap::edit_layouts, Kind::kString>("EditLayouts", "edit_layouts", "type:json;default:('[]')"),
      MakeColumn<&WorkMap::segmentation, Kind::kString>("Segmentation", "segmentation", "type:json;default:('{}')"),
      MakeColumn<&WorkMap::pre_map_id, Kind::kString>("PreMapID", "pre_map_id", "type:varchar(255);not null"),
  };
  static const orm::Table kTable{TableName(), kColumns};
  return kTable;
}

// Collects the connection settings, falling back to defaults except for the password, which must
// be readable as a secret. The address is parsed and checked even when a socket is set.
Result<database::Config> RobotDbConfig() {
  database::Config c;
  auto address = configure::SettingOr(kRobotDbAddressSetting, kDefaultRobotDbAddress);
  auto socket = configure::SettingOr(kRobotDbSocketSetting, "");
  auto name = configure::SettingOr(kRobotDbNameSetting, kDefaultRobotDbName);
  auto user = configure::SettingOr(kRobotDbUserSetting, kDefaultRobotDbUser);
  for (const auto* r : {&address, &socket, &name, &user}) {
    if (!r->ok()) return r->error();
  }
  auto password = configure::Secret(kRobotDbPasswordSecret);
  if (!password.ok()) return password.error();
  // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:3306" splits at index
  // 5 into "[::1]" and "3306". An address with no colon, or with nothing before it such as
  // ":3306", is refused.
  size_t colon = address->rfind(':');
  if (colon == std::string::npos || colon == 0) return Errorf("%s: not host:port", kRobotDbAddressSetting);
  c.host = address->substr(0, colon);
  c.host = std::string(database::UnbracketHost(c.host));
  std::string port = address->substr(colon + 1);
  // The length and digit tests run before stoi, which would throw on empty, non-numeric or very
  // long text. "99999" passes them, converts, and is then refused for exceeding 65535.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    return Errorf("%s: bad port", kRobotDbAddressSetting);
  }
  c.port = static_cast<unsigned>(std::stoi(port));
  c.unix_socket = *socket;
  c.database = *name;
  c.user = *user;
  c.password = *password;
  c.charset = "utf8";
  c.local_time = true;
  c.max_idle = 10;
  c.max_open = 20;
  c.table_options = "ENGINE=InnoDB DEFAULT CHARSET=utf8";
  return c;
}

// Bad settings return at once even with wait, since trying again would not change them; only a
// failed opening is retried.
Result<std::unique_ptr<database::DB>> Setup(bool wait) {
  auto config = RobotDbConfig();
  if (!config.ok()) return config.error();
  // Signals are held only when waiting, and from before the first attempt, so one that arrives
  // during Open stays pending until Interrupted takes it. If Open succeeds first, the destructor
  // releases the signal on return.
  std::optional<HeldSignals> held;
  if (wait) held.emplace();
  for (int tries = 1;; ++tries) {
    auto db = database::DB::Open(*config);
    if (db.ok()) {
      (*db)->SetMaxIdleConns(config->max_idle);
      (*db)->SetMaxOpenConns(config->max_open);
      return db;
    }
    log::Errorf("models.Setup err: %s", db.error().message());
    if (!wait) return db.error();
    log::Infof("Waiting for db ready..., try count: %d", tries);
    if (Interrupted(kDbRetrySeconds)) return Error("stopped while waiting for the robot database");
  }
}

Error SetupMigrate(database::DB* db) {
  // Operations return their errors: a database never set up is one, logged
  // with its code, not the end of the process.
  if (db == nullptr) {
    log::Errorf("ErrorCode: %d, should call models.setup firstly", kErrDbNotSetUp);
    return Errorf("ErrorCode: %d, should call models.setup firstly", kErrDbNotSetUp);
  }
  // The table description is the single source for the schema, so creating and extending work_map
  // both go through it.
  return db->AutoMigrate(WorkMap::Table());
}

// A NULL in deleted counts as present, as does 0. The uuid index is not declared unique, and First
// yields a single row or none.
Result<std::optional<WorkMap>> GetMapById(database::DB& db, const UUID& map) {
  orm::Query q;
  q.Where("deleted = ? OR deleted is NULL", {int64_t{0}});
  q.Where("uuid = ?", {map.String()});
  return db.First<WorkMap>(q);
}

// Stages run from harmless to lasting: reading, creating the parts, uploading, registering. A
// failure after the first creation returns an error and leaves what was already created.
Error ImportMap(const clients::CallContext& ctx, const UUID& map, const UUID& customer) {
  auto db = Setup(/*wait=*/true);
  if (!db.ok()) return db.error();
  // A failed migration is only logged, because the existing table may still be readable; if it is
  // not, the query below reports it.
  if (Error e = SetupMigrate(db->get())) log::Errorf("migrate work_map err: %s", e.message());
  auto endpoint = CustomerEndpoint(0);
  if (!endpoint.ok()) return endpoint.error();
  auto channel = endpoint->GetGrpcConnection();
  if (!channel.ok()) return channel.error();

  auto row = GetMapById(**db, map);
  if (!row.ok()) {
    log::Errorf("%s", row.error().message());
    return row.error();
  }
  // Two separate outcomes: the check above handles a failed query, this one a query that worked
  // but found no row.
  if (!row->has_value()) return Errorf("map %s: no such map in work_map", map.String().c_str());
  const WorkMap& w = **row;
  const std::string id = map.String();

  // Everything is read and found before the first record is made.
  auto unreadable = [&](const Error& e) {
    log::Errorf("json unmarshal fail,err is %s,map id is %s", e.message(), id);
    return Error::Wrap("map " + id + ": ", e);
  };
  auto zones = DecodeZones(w.zones);
  if (!zones.ok()) return unreadable(zones.error());
  auto seg = DecodeSegmentation(w.segmentation);
  if (!seg.ok()) return unreadable(seg.error());
  auto layouts = DecodeEditLayouts(w.edit_layouts);
  if (!layouts.ok()) return unreadable(layouts.error());
  std::vector<MapFile> files;
  // This order fixes the positions used later: 0 is the image, 1 the point cloud and 2 the YAML
  // file, in both files and keys.
  for (const char* name : {"map.pgm", "map.pcd", "map.yaml"}) {
    auto f = GetFile(id + "/" + name);
    if (!f.ok()) {
      log::Errorf("[SyncCloudMap] get %s fail,err is %s", name, f.error().message());
      return Errorf("%s cannot be read; nothing created", name);
    }
    files.push_back(std::move(*f));
  }

  mtm::ZoneInfo info;
  info.set_name(w.name);
  info.set_building(w.building);
  info.set_floor(w.floor);
  info.set_originaladdr(w.original_addr);
  info.set_inuseaddr(w.inuse_addr);
  info.set_importpkg(w.import_pkg);
  info.set_origin(w.origin);
  // The row holds doubles while the record takes floats, so these values may lose precision.
  info.set_resolution(static_cast<float>(w.resolution));
  info.set_occupiedthresh(static_cast<float>(w.occupied_thresh));
  info.set_freethresh(static_cast<float>(w.free_thresh));
  info.set_rotation(static_cast<float>(w.rotation));
  // The zone data takes over the map's own identifier, so importing the same map again sends the
  // same one. The zone information gets a fresh identifier further down.
  mtm::ZoneData data;
  *data.mutable_id() = FromUUID(map);

  auto pois = clients::NewOperatePoiServerClient(*channel);
  auto segs = clients::NewOperateSegServerClient(*channel);
  auto edits = clients::NewOperateEditLayoutServerClient(*channel);
  log::Infof("pois is %s", ListText(*zones));
  // The server's returned identifiers are collected in row order, and those are what the zone data
  // will name.
  for (const auto& z : *zones) {
    mtm::CreatePoiReq req;
    *req.mutable_payload() = PoiOfZone(z);
    auto r = pois->CreatePoi(ctx, req);
    if (!r.ok()) {
      log::Errorf("create poi err %s", r.error().message());
      return r.error();
    }
    *data.mutable_poiids()->add_uuids() = r->result().id();
  }
  log::Infof("seg is %s", ListText(std::vector<ras::Polygon>(seg->polygon().begin(), seg->polygon().end())));
  // Calling the accessor marks the list as present even when there are no polygons, so the zone
  // data carries an empty list instead of none. The same is done for points and layouts after
  // their loops.
  data.mutable_segids();
  for (const auto& p : seg->polygon()) {
    mtm::CreateSegReq req;
    *req.mutable_payload() = SegOfPolygon(p);
    auto r = segs->CreateSeg(ctx, req);
    if (!r.ok()) {
      log::Errorf("create seg err %s", r.error().message());
      return r.error();
    }
    *data.mutable_segids()->add_uuids() = r->result().id();
  }
  log::Infof("es is %s", ListText(*layouts));
  for (const auto& l : *layouts) {
    mtm::CreateEditLayoutReq req;
    *req.mutable_payload() = EditLayoutOfLegacy(l);
    auto r = edits->CreateEditLayout(ctx, req);
    if (!r.ok()) {
      log::Errorf("create es err %s", r.error().message());
      return r.error();
    }
    *data.mutable_editlayoutids()->add_uuids() = r->result().id();
  }
  data.mutable_poiids();
  data.mutable_editlayoutids();

  // The files: a failed upload ends the import before anything names it.
  std::string keys[3];
  // SaveFile writes each file's storage key into the matching slot. The zone records can be filled
  // in only after all three have succeeded.
  for (int i = 0; i < 3; ++i) {
    if (Error e = SaveFile(files[i], &keys[i])) {
      log::Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject, e.message());
      return Error::Wrap("map files not stored; zone not registered: ", e);
    }
  }
  // Replaces the two addresses copied from the row earlier: both now refer to the uploaded image.
  info.set_originaladdr(keys[0]);
  info.set_inuseaddr(keys[0]);
  info.set_pcdfileaddr(keys[1]);
  log::Infof("pcd_key is %s", keys[1]);
  info.set_mapyamladdr(keys[2]);
  log::Infof("yml_key is %s", keys[2]);

  // The registration: one zone information identifier for every attempt,
  // and a record once created is not sent again.
  UUID infoId = UUID::New();
  *data.mutable_zonenativeid() = FromUUID(infoId);
  *data.mutable_createdat() = google::protobuf::util::TimeUtil::GetCurrentTime();
  *data.mutable_customerid() = FromUUID(customer);
  *info.mutable_customerid() = FromUUID(customer);
  *info.mutable_id() = FromUUID(infoId);
  // Lives outside the loop so that success carries over. If attempt 0 creates the zone data but
  // the zone information fails, attempt 1 skips the first call and sends only the zone
  // information.
  bool dataCreated = false;
  Error last;
  // Up to five attempts, with no pause between them. Each asks the endpoint for a connection
  // again, and failing to get one ends the import immediately.
  for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
    auto ch = endpoint->GetGrpcConnection();
    if (!ch.ok()) return ch.error();
    auto zonesClient = clients::NewOperateZoneServerClient(*ch);
    // A default context is used in place of ctx, so nothing set in the caller's context applies to
    // the registration calls.
    clients::CallContext background;
    if (!dataCreated) {
      mtm::CreateZoneDataReq req;
      *req.mutable_payload() = data;
      auto r = zonesClient->CreateZoneData(background, req);
      dataCreated = r.ok();
      if (!r.ok()) last = r.error();
    }
    // A separate test rather than an else, so the attempt that creates the zone data goes straight
    // on to the zone information.
    if (dataCreated) {
      mtm::CreateZoneInfoReq req;
      *req.mutable_payload() = info;
      auto r = zonesClient->CreateZoneInfo(background, req);
      if (r.ok()) return Error();
      last = r.error();
    }
    log::Errorf("[uploadRobotMap]upload work map fail,err is %s", last.message());
    log::Infof("upload map failed, try count: %d", attempt);
  }
  // Reached only after every attempt has failed, so last holds the error of the final one.
  return Error::Wrap("zone not registered: ", last);
}

}  // namespace tallowin::cli::customer
