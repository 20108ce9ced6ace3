// `customer map export` and `customer map import-file` of one zone as whole
// processes against the local platform, beside the floor: a bare client
// process that opens the same TLS channel and makes the same unary calls in
// the same order, one after another, and exits.
//
// The zone of size N holds N points of interest, N segments (each linked to
// one point and naming one compartment), N/100 edit layouts, N/10
// compartments each with its track, the controller listing them, the zone
// information and its provenance record. The platform is seeded through the
// fakes' create calls; it runs with --wide-blobs, since the zone data's
// identifier lists of more than about 3,270 entries do not fit a blob
// column. The compartments' storage keys do not carry their identifiers, so
// the import copies no objects and only the record calls are measured.
//
// Each benchmark reports the calls of one run, calls per second of wall
// time (process start to exit), the child's CPU time and peak resident set
// (wait4), and for the tool its rate over the floor's ("of_floor"; the floor
// of the same size runs first).
#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/platform_bench_support.h"
#include "cli/customer/export_file.h"
#include "cloud/operate_compartment.grpc.pb.h"
#include "cloud/operate_edit_layout.grpc.pb.h"
#include "cloud/operate_poi.grpc.pb.h"
#include "cloud/operate_seg.grpc.pb.h"
#include "cloud/operate_zone.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::bench {
namespace {

namespace mtm = ::manage_task_map;

constexpr int kSourceEnv = 2;  // TESTING
constexpr int kTargetEnv = 3;  // QA; the platform serves every environment
const char* const kCustomer = "c0000000-0000-4000-8000-00000000c0de";

// Identifiers that say what they name: kind, zone size and index in the
// last bytes, with the version 4 and variant bits set.
utils::UUID IdOf(uint8_t kind, int size, int index) {
  UUID::Bytes b{0x5e, 0xed, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
  b[2] = kind;
  b[3] = static_cast<uint8_t>(size >> 16);
  b[4] = static_cast<uint8_t>(size >> 8);
  b[5] = static_cast<uint8_t>(size);
  b[12] = static_cast<uint8_t>(index >> 24);
  b[13] = static_cast<uint8_t>(index >> 16);
  b[14] = static_cast<uint8_t>(index >> 8);
  b[15] = static_cast<uint8_t>(index);
  return FromUUID(UUID(b));
}
enum Kind : uint8_t { kPoi = 1, kSeg, kLink, kLayout, kCompartment, kTrack, kController, kInfo, kData };

struct ZoneShape {
  int pois, segs, layouts, compartments;
};
ZoneShape ShapeOf(int n) { return {n, n, n / 100, n / 10}; }

using Zone = cli::customer::ZoneRecords;

void SetPose(pose::Pose* p, double x, double y, double yaw) {
  p->set_x(x);
  p->set_y(y);
  p->set_yaw(yaw);
}

void SetBox(pose::Poses* r, double x, double y) {
  SetPose(r->add_poses(), x, y, 0);
  SetPose(r->add_poses(), x + 2.5, y, 0);
  SetPose(r->add_poses(), x + 2.5, y + 1.75, 0);
  SetPose(r->add_poses(), x, y + 1.75, 0);
}

Zone MakeZone(int n) {
  const ZoneShape shape = ShapeOf(n);
  Zone z;
  z.verification.emplace();
  z.controller.emplace();
  const int64_t t0 = 1766300000;
  *z.zone_info.mutable_id() = IdOf(kInfo, n, 0);
  z.zone_info.set_name("bench zone " + std::to_string(n) + " 东区");
  z.zone_info.set_building("B1");
  z.zone_info.set_floor("3F");
  z.zone_info.set_resolution(0.05f);
  z.zone_info.set_origin("[-12.5, -40.25, 0.0]");
  z.zone_info.set_occupiedthresh(0.65f);
  z.zone_info.set_freethresh(0.196f);
  z.zone_info.set_originaladdr("zones/bench/original.pgm");
  z.zone_info.set_inuseaddr("zones/bench/inuse.pgm");
  z.zone_info.set_mapyamladdr("zones/bench/map.yaml");
  z.zone_info.mutable_createdat()->set_seconds(t0);
  *z.zone_info.mutable_customerid() = FromUUID(*UUID::Parse(kCustomer));

  for (int i = 0; i < shape.pois; ++i) {
    mtm::PointOfInterest p;
    *p.mutable_id() = IdOf(kPoi, n, i);
    p.set_type(static_cast<mtm::PoiType>(i % 4));
    p.set_name("poi " + std::to_string(i) + " 门口");
    SetPose(p.mutable_start_point(), i * 0.5, i * 0.25, 1.5707963);
    SetPose(p.mutable_end_point(), i * 0.5 + 1, i * 0.25 + 1, 0);
    SetBox(p.mutable_rectangle(), i * 0.5, i * 0.25);
    p.mutable_created_at()->set_seconds(t0 + i);
    p.set_bs_id("bs-" + std::to_string(i % 16));
    z.pois.push_back(std::move(p));
  }
  for (int j = 0; j < shape.compartments; ++j) {
    mtm::TrackData t;
    *t.mutable_id() = IdOf(kTrack, n, j);
    t.set_trackfileaddr("dense3d/bench/tracks/" + std::to_string(j) + ".bin");
    t.set_trackfilemd5("0123456789abcdef0123456789abcdef");
    t.mutable_createdat()->set_seconds(t0 + j);
    z.tracks.push_back(std::move(t));
    mtm::CompartmentData c;
    *c.mutable_id() = IdOf(kCompartment, n, j);
    c.set_mapsourcefileaddr("raw3d/bench/source/" + std::to_string(j) + ".bag");
    c.set_mapsourcefilemd5("fedcba9876543210fedcba9876543210");
    *c.mutable_track_id() = IdOf(kTrack, n, j);
    c.set_segmentresultaddr("dense3d/bench/segments/" + std::to_string(j) + ".json");
    c.mutable_createdat()->set_seconds(t0 + j);
    c.set_compartmentpkgkey("dense3d/bench/pkg/" + std::to_string(j) + ".zip");
    c.set_compartmentpkgmd5("00112233445566778899aabbccddeeff");
    z.compartments.push_back(std::move(c));
    *z.controller->mutable_compartmentmapids()->add_uuids() = IdOf(kCompartment, n, j);
  }
  *z.controller->mutable_id() = IdOf(kController, n, 0);
  for (int i = 0; i < shape.segs; ++i) {
    mtm::Seg s;
    *s.mutable_id() = IdOf(kSeg, n, i);
    SetBox(s.mutable_rectangle(), i * 0.5, i * 0.25);
    s.set_name("seg " + std::to_string(i) + " 卫生间");
    s.set_disinfectantmgl(500);
    s.set_segtype(static_cast<mtm::SegType>(i % 4));
    s.mutable_createdat()->set_seconds(t0 + i);
    if (shape.compartments > 0) *s.mutable_compartmentmapid() = IdOf(kCompartment, n, i % shape.compartments);
    z.segs.push_back(std::move(s));
    mtm::SegPoiRelation l;
    *l.mutable_id() = IdOf(kLink, n, i);
    *l.mutable_segid() = IdOf(kSeg, n, i);
    *l.mutable_poiid() = IdOf(kPoi, n, i);
    z.seg_poi_relations.push_back(std::move(l));
  }
  for (int k = 0; k < shape.layouts; ++k) {
    mtm::EditLayouts e;
    *e.mutable_id() = IdOf(kLayout, n, k);
    e.set_order(k);
    SetPose(e.mutable_start_point(), k, k, 0);
    SetPose(e.mutable_end_point(), k + 3, k, 0);
    SetBox(e.mutable_points(), k, k);
    e.set_radius(0.3f);
    e.mutable_createdat()->set_seconds(t0 + k);
    e.set_name("wall " + std::to_string(k));
    z.edit_layouts.push_back(std::move(e));
  }
  *z.zone_data.mutable_id() = IdOf(kData, n, 0);
  for (const auto& p : z.pois) *z.zone_data.mutable_poiids()->add_uuids() = p.id();
  for (const auto& s : z.segs) *z.zone_data.mutable_segids()->add_uuids() = s.id();
  for (const auto& e : z.edit_layouts) *z.zone_data.mutable_editlayoutids()->add_uuids() = e.id();
  *z.zone_data.mutable_compartmentmapids() = z.controller->compartmentmapids();
  *z.zone_data.mutable_compartmentcontrollerid() = z.controller->id();
  *z.zone_data.mutable_zonenativeid() = z.zone_info.id();
  *z.zone_data.mutable_customerid() = z.zone_info.customerid();
  z.zone_data.mutable_createdat()->set_seconds(t0);
  *z.verification->mutable_id() = z.zone_info.id();
  z.verification->set_source_hostname("robot-bench-01");
  z.verification->set_source_zone_file_path("/opt/lumarok/data/resource/zone");
  z.verification->set_map_pbstream_md5("0123456789abcdef0123456789abcdef");
  *z.verification->mutable_zone_data_id() = z.zone_data.id();
  return z;
}

// The unary calls of one run.
int64_t ExportCalls(int n) {
  ZoneShape s = ShapeOf(n);
  // zone data, zone info, verification; a read per poi, seg and layout; a
  // link list per seg; the controller; a compartment and a track read each.
  return 3 + s.pois + 2LL * s.segs + s.layouts + 1 + 2LL * s.compartments;
}
int64_t ImportCalls(int n) {
  ZoneShape s = ShapeOf(n);
  // a create per poi, seg, link and layout; a track and a compartment each;
  // controller, zone info, zone data, verification.
  return s.pois + 2LL * s.segs + s.layouts + 2LL * s.compartments + 4;
}

// Makes the calls of fn for indexes [0, count) on a few threads.
template <typename Fn>
void ParallelFor(int count, Fn fn) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < count && !failed; i += kThreads) {
        if (!fn(i)) failed = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  if (failed) throw std::runtime_error("seeding the zone failed");
}

// A create through a stub, false (and the status on standard error) when it
// failed; made, when given, gets the created record's identifier.
template <typename Req, typename Resp, typename Stub, typename R>
bool CreateOn(Stub* stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*), const R& record,
              utils::UUID* made = nullptr) {
  grpc::ClientContext ctx;
  Req req;
  *req.mutable_payload() = record;
  Resp resp;
  grpc::Status st = (stub->*method)(&ctx, req, &resp);
  if (!st.ok()) std::fprintf(stderr, "%s\n", st.error_message().c_str());
  if (st.ok() && made != nullptr) *made = resp.result().id();
  return st.ok();
}

// The five services' stubs over one channel.
struct Stubs {
  explicit Stubs(const std::shared_ptr<grpc::Channel>& ch)
      : zone(mtm::OperateZoneServer::NewStub(ch)),
        poi(mtm::OperatePoiServer::NewStub(ch)),
        seg(mtm::OperateSegServer::NewStub(ch)),
        layout(mtm::OperateEditLayoutServer::NewStub(ch)),
        comp(mtm::OperateCompartmentServer::NewStub(ch)) {}
  std::unique_ptr<mtm::OperateZoneServer::Stub> zone;
  std::unique_ptr<mtm::OperatePoiServer::Stub> poi;
  std::unique_ptr<mtm::OperateSegServer::Stub> seg;
  std::unique_ptr<mtm::OperateEditLayoutServer::Stub> layout;
  std::unique_ptr<mtm::OperateCompartmentServer::Stub> comp;
};

void Seed(const std::shared_ptr<grpc::Channel>& ch, const Zone& z) {
  Stubs stubs(ch);
  auto& [zone, poi, seg, layout, comp] = stubs;
  using PoiStub = mtm::OperatePoiServer::Stub;
  using SegStub = mtm::OperateSegServer::Stub;
  using CompStub = mtm::OperateCompartmentServer::Stub;
  using ZoneStub = mtm::OperateZoneServer::Stub;
  ParallelFor(static_cast<int>(z.pois.size()),
              [&](int i) { return CreateOn(poi.get(), &PoiStub::CreatePoi, z.pois[i]); });
  ParallelFor(static_cast<int>(z.segs.size()),
              [&](int i) { return CreateOn(seg.get(), &SegStub::CreateSeg, z.segs[i]); });
  ParallelFor(static_cast<int>(z.seg_poi_relations.size()),
              [&](int i) { return CreateOn(seg.get(), &SegStub::CreateSegPoiRelation, z.seg_poi_relations[i]); });
  ParallelFor(static_cast<int>(z.edit_layouts.size()), [&](int i) {
    return CreateOn(layout.get(), &mtm::OperateEditLayoutServer::Stub::CreateEditLayout, z.edit_layouts[i]);
  });
  ParallelFor(static_cast<int>(z.compartments.size()), [&](int i) {
    return CreateOn(comp.get(), &CompStub::CreateTrackData, z.tracks[i]) &&
           CreateOn(comp.get(), &CompStub::CreateCompartmentData, z.compartments[i]);
  });
  if (!CreateOn(zone.get(), &ZoneStub::CreateCompartmentDataController, *z.controller) ||
      !CreateOn(zone.get(), &ZoneStub::CreateZoneInfo, z.zone_info) ||
      !CreateOn(zone.get(), &ZoneStub::CreateZoneVerification, *z.verification) ||
      !CreateOn(zone.get(), &ZoneStub::CreateZoneData, z.zone_data)) {
    throw std::runtime_error("seeding the zone failed");
  }
}

// ------------------------------------------------------------------ floors

// One unary call as the tool makes it; false (and the status on standard
// error) when it failed.
template <typename Resp, typename Stub, typename Req>
bool Call(Stub* stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*), const Req& req,
          Resp* resp) {
  grpc::ClientContext ctx;
  grpc::Status st = (stub->*method)(&ctx, req, resp);
  if (!st.ok()) std::fprintf(stderr, "%s\n", st.error_message().c_str());
  return st.ok();
}

template <typename Req>
Req ById(const utils::UUID& id) {
  Req req;
  *req.mutable_id() = id;
  return req;
}

// The export's reads: the zone data, its information and provenance, every
// point, segment, segment's links and edit layout, the controller, every
// compartment and its track.
int FloorExport(const std::string& target, const std::string& ca, const std::string& zone_id) {
  auto ch = DialTls(target, ca);
  Stubs stubs(ch);
  auto& [zone, poi, seg, layout, comp] = stubs;
  using ZoneStub = mtm::OperateZoneServer::Stub;
  mtm::ReadZoneDataByIdResp data;
  if (!Call(zone.get(), &ZoneStub::ReadZoneDataById, ById<mtm::ReadZoneDataByIdReq>(FromUUID(*UUID::Parse(zone_id))),
            &data)) {
    return 1;
  }
  const mtm::ZoneData& d = data.result();
  mtm::ReadZoneInfoByIdResp info;
  mtm::ReadZoneVerificationByIdResp verification;
  if (!Call(zone.get(), &ZoneStub::ReadZoneInfoById, ById<mtm::ReadZoneInfoByIdReq>(d.zonenativeid()), &info) ||
      !Call(zone.get(), &ZoneStub::ReadZoneVerificationById, ById<mtm::ReadZoneVerificationByIdReq>(d.zonenativeid()),
            &verification)) {
    return 1;
  }
  for (const auto& id : d.poiids().uuids()) {
    mtm::ReadPoiResp r;
    if (!Call(poi.get(), &mtm::OperatePoiServer::Stub::ReadPoi, ById<mtm::ReadPoiReq>(id), &r)) return 1;
  }
  for (const auto& id : d.segids().uuids()) {
    mtm::ReadSegResp r;
    if (!Call(seg.get(), &mtm::OperateSegServer::Stub::ReadSeg, ById<mtm::ReadSegReq>(id), &r)) return 1;
  }
  for (const auto& id : d.segids().uuids()) {
    mtm::ListSegPoiRelationReq req;
    *req.mutable_filter()->mutable_segid() = id;
    req.mutable_filter()->set_isdeleted(false);
    mtm::ListSegPoiRelationResp r;
    if (!Call(seg.get(), &mtm::OperateSegServer::Stub::ListSegPoiRelation, req, &r)) return 1;
  }
  for (const auto& id : d.editlayoutids().uuids()) {
    mtm::ReadEditLayoutResp r;
    if (!Call(layout.get(), &mtm::OperateEditLayoutServer::Stub::ReadEditLayout, ById<mtm::ReadEditLayoutReq>(id),
              &r)) {
      return 1;
    }
  }
  mtm::ReadCompartmentDataControllerByIdResp controller;
  if (!Call(zone.get(), &ZoneStub::ReadCompartmentDataControllerById,
            ById<mtm::ReadCompartmentDataControllerByIdReq>(d.compartmentcontrollerid()), &controller)) {
    return 1;
  }
  for (const auto& id : controller.result().compartmentmapids().uuids()) {
    mtm::ReadCompartmentDataByIdResp c;
    mtm::ReadTrackDataByIdResp t;
    if (!Call(comp.get(), &mtm::OperateCompartmentServer::Stub::ReadCompartmentDataById,
              ById<mtm::ReadCompartmentDataByIdReq>(id), &c) ||
        !Call(comp.get(), &mtm::OperateCompartmentServer::Stub::ReadTrackDataById,
              ById<mtm::ReadTrackDataByIdReq>(c.result().track_id()), &t)) {
      return 1;
    }
  }
  return 0;
}

// The import's creates of the zone of size n, each record under a new
// identifier (references through one map), in the tool's order: points,
// segments, links, edit layouts, each compartment's track and the
// compartment, the controller, the zone information, the zone data and the
// provenance record.
int FloorImport(const std::string& target, const std::string& ca, int n) {
  Zone z = MakeZone(n);
  auto ch = DialTls(target, ca);
  Stubs stubs(ch);
  auto& [zone, poi, seg, layout, comp] = stubs;
  using CompStub = mtm::OperateCompartmentServer::Stub;
  using ZoneStub = mtm::OperateZoneServer::Stub;
  std::unordered_map<std::string, utils::UUID> fresh;
  auto remap = [&](utils::UUID* id) {
    auto [it, added] = fresh.try_emplace(id->uuid());
    if (added) it->second = FromUUID(UUID::New());
    *id = it->second;
  };
  auto now = [](google::protobuf::Timestamp* t) { t->set_seconds(std::time(nullptr)); };
  utils::UUIDs pois, segs, layouts, compartments;
  for (auto& p : z.pois) {
    remap(p.mutable_id());
    now(p.mutable_created_at());
    if (!CreateOn(poi.get(), &mtm::OperatePoiServer::Stub::CreatePoi, p, pois.add_uuids())) return 1;
  }
  for (auto& s : z.segs) {
    remap(s.mutable_id());
    remap(s.mutable_compartmentmapid());
    now(s.mutable_createdat());
    if (!CreateOn(seg.get(), &mtm::OperateSegServer::Stub::CreateSeg, s, segs.add_uuids())) return 1;
  }
  for (auto& l : z.seg_poi_relations) {
    remap(l.mutable_id());
    remap(l.mutable_segid());
    remap(l.mutable_poiid());
    if (!CreateOn(seg.get(), &mtm::OperateSegServer::Stub::CreateSegPoiRelation, l)) return 1;
  }
  for (auto& e : z.edit_layouts) {
    remap(e.mutable_id());
    now(e.mutable_createdat());
    if (!CreateOn(layout.get(), &mtm::OperateEditLayoutServer::Stub::CreateEditLayout, e, layouts.add_uuids())) {
      return 1;
    }
  }
  for (size_t j = 0; j < z.compartments.size(); ++j) {
    auto& c = z.compartments[j];
    auto& t = z.tracks[j];
    remap(c.mutable_id());
    remap(t.mutable_id());
    *t.mutable_nextversion() = FromUUID(UUID());
    now(c.mutable_createdat());
    if (!CreateOn(comp.get(), &CompStub::CreateTrackData, t, c.mutable_track_id()) ||
        !CreateOn(comp.get(), &CompStub::CreateCompartmentData, c, compartments.add_uuids())) {
      return 1;
    }
  }
  mtm::ZoneData& d = z.zone_data;
  remap(z.controller->mutable_id());
  *z.controller->mutable_compartmentmapids() = compartments;
  remap(z.zone_info.mutable_id());
  *z.zone_info.mutable_customerid() = FromUUID(*UUID::Parse(kCustomer));
  now(z.zone_info.mutable_createdat());
  if (!CreateOn(zone.get(), &ZoneStub::CreateCompartmentDataController, *z.controller,
                d.mutable_compartmentcontrollerid()) ||
      !CreateOn(zone.get(), &ZoneStub::CreateZoneInfo, z.zone_info, d.mutable_zonenativeid())) {
    return 1;
  }
  remap(d.mutable_id());
  *d.mutable_nextversion() = FromUUID(UUID());
  now(d.mutable_createdat());
  *d.mutable_poiids() = pois;
  *d.mutable_segids() = segs;
  *d.mutable_editlayoutids() = layouts;
  *d.mutable_compartmentmapids() = compartments;
  *z.verification->mutable_id() = d.zonenativeid();
  if (!CreateOn(zone.get(), &ZoneStub::CreateZoneData, d, z.verification->mutable_zone_data_id())) return 1;
  return CreateOn(zone.get(), &ZoneStub::CreateZoneVerification, *z.verification) ? 0 : 1;
}

// ------------------------------------------------------------- the runs

const std::vector<int> kSizes = {2500, 5000, 10000};

std::string ZoneDataText(int n) {
  utils::UUID id = IdOf(kData, n, 0);
  return ToUUID(&id)->String();
}

// The source platform with the zones of every size, and the export file of
// each size once one export ran.
struct Source : LocalPlatform {
  std::map<int, std::string> files;

  Source() : LocalPlatform("tallowin-zone-bench", {"--wide-blobs"}) {
    auto ch = DialTls(target, ca);
    for (int n : kSizes) Seed(ch, MakeZone(n));
  }

  std::vector<std::string> ExportArgs(int n) const {
    return {ToolPath(),     "customer",
            "map",          "export",
            "--zone-id",    ZoneDataText(n),
            "--source-env", std::to_string(kSourceEnv),
            "--output",     dir + "/zone-" + std::to_string(n) + ".json"};
  }

  // The export file of size n, made by an export run when none ran yet.
  const std::string& FileOf(int n) {
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    if (!RunMeasured(ExportArgs(n), env, dir + "/export.out", dir + "/export.err").ok) {
      throw std::runtime_error("export failed: " + ReadAll(dir + "/export.err"));
    }
    return files[n] = dir + "/zone-" + std::to_string(n) + ".json";
  }
};

Source& World() {
  static Source s;
  return s;
}

std::map<std::pair<int, int>, double> floor_rates;  // by (operation, size)

// The runs' sums and the highest peak.
struct Runs {
  double wall = 0, cpu = 0;
  long peak_kib = 0;
};

// One measured run of args as the benchmark's iteration; false, with the
// benchmark skipped and the run's standard error, when it failed.
bool RunIteration(benchmark::State& state, const std::vector<std::string>& args, const Env& env, const std::string& dir,
                  const char* what, Runs* runs) {
  ProcessRun r = RunMeasured(args, env, dir + "/run.out", dir + "/run.err");
  if (!r.ok) {
    state.SkipWithError((std::string(what) + " failed: " + ReadAll(dir + "/run.err")).c_str());
    return false;
  }
  state.SetIterationTime(r.wall_s);
  runs->wall += r.wall_s;
  runs->cpu += r.cpu_s;
  runs->peak_kib = std::max(runs->peak_kib, r.peak_rss_kib);
  return true;
}

void Report(benchmark::State& state, int op, int n, bool floor, int64_t calls, const Runs& runs) {
  double iterations = static_cast<double>(state.iterations());
  double rate = runs.wall > 0 ? static_cast<double>(calls) * iterations / runs.wall : 0;
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["calls_per_s"] = rate;
  state.counters["cpu_s"] = runs.cpu / iterations;
  state.counters["peak_rss_MiB"] = static_cast<double>(runs.peak_kib) / 1024.0;
  if (floor) {
    floor_rates[{op, n}] = rate;
  } else if (auto it = floor_rates.find({op, n}); it != floor_rates.end() && it->second > 0) {
    state.counters["of_floor"] = rate / it->second;
  }
  state.SetLabel(std::string(op == 0 ? "export " : "import ") + (floor ? "bare client (floor)" : "tallowin-cli"));
}

// range(0): the zone size; range(1): 0 the tool, 1 the floor.
void BM_ZoneExport(benchmark::State& state) {
  Source& w = World();
  const int n = static_cast<int>(state.range(0));
  const bool floor = state.range(1) == 1;
  std::vector<std::string> args =
      floor ? std::vector<std::string>{"/proc/self/exe", "--floor-export", w.target, w.ca, ZoneDataText(n)}
            : w.ExportArgs(n);
  Runs runs;
  for (auto _ : state) {
    if (!RunIteration(state, args, w.env, w.dir, "export", &runs)) return;
  }
  if (!floor) {
    w.files[n] = w.dir + "/zone-" + std::to_string(n) + ".json";
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(w.files[n])) / (1024.0 * 1024.0);
  }
  Report(state, 0, n, floor, ExportCalls(n), runs);
}

// Each run imports into a platform of its own, started empty.
void BM_ZoneImport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool floor = state.range(1) == 1;
  const std::string file = floor ? "" : World().FileOf(n);
  Runs runs;
  for (auto _ : state) {
    LocalPlatform target("tallowin-zone-bench-target", {"--wide-blobs"});
    std::vector<std::string> args =
        floor
            ? std::vector<std::string>{"/proc/self/exe", "--floor-import", target.target, target.ca, std::to_string(n)}
            : std::vector<std::string>{
                  ToolPath(), "customer",      "map",     "import-file",  "--file",
                  file,       "--customer-id", kCustomer, "--target-env", std::to_string(kTargetEnv)};
    if (!RunIteration(state, args, target.env, target.dir, "import", &runs)) return;
  }
  Report(state, 1, n, floor, ImportCalls(n), runs);
}

// The export file's part of an export, in process: the records of the zone
// of size n made into the file's document.
void BM_ExportFileEncode(benchmark::State& state) {
  const Zone r = MakeZone(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto file = cli::customer::buildExportFile(kSourceEnv, r, 1766300000);
    if (!file.ok()) {
      state.SkipWithError(file.error().message().c_str());
      return;
    }
    auto doc = cli::customer::EncodeExportFile(*file);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().message().c_str());
      return;
    }
    bytes = doc->size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ExportFileEncode)->Arg(10000)->Unit(benchmark::kMillisecond);

// The import's part before its first call, in process: the document read
// and every record decoded.
void BM_ExportFileDecode(benchmark::State& state) {
  auto file = cli::customer::buildExportFile(kSourceEnv, MakeZone(static_cast<int>(state.range(0))), 1766300000);
  auto doc = file.ok() ? cli::customer::EncodeExportFile(*file) : Result<std::string>(file.error());
  if (!doc.ok()) {
    state.SkipWithError(doc.error().message().c_str());
    return;
  }
  std::ostringstream warnings;
  for (auto _ : state) {
    auto parsed = cli::customer::ParseExportFile(*doc);
    auto records = parsed.ok() ? cli::customer::DecodeExportFile(*parsed, warnings)
                               : Result<cli::customer::ZoneRecords>(parsed.error());
    if (!records.ok()) {
      state.SkipWithError(records.error().message().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc->size()) * state.iterations());
}
BENCHMARK(BM_ExportFileDecode)->Arg(10000)->Unit(benchmark::kMillisecond);

// Reading an export file and decoding its records, as the import does
// before its first call, as a whole process: this program started afresh
// with --read-export-file, measured by the kernel's account of it. Two
// kinds of file: range(1) 0, "lean", N points of interest that carry a
// name only (about 19 bytes of record each, the density of a large site's
// export of bare points); 1, "full", the zone of size N as the export
// writes it (N points, segments and links with every field, and the rest).
class ExportFiles {
 public:
  ~ExportFiles() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  const std::string& PathOf(int n, bool full) {
    auto [it, made] = paths_.try_emplace({n, full});
    if (!made) return it->second;
    if (dir_.empty()) dir_ = TempDir("tallowin-export-file-bench");
    it->second = dir_ + (full ? "/full-" : "/lean-") + std::to_string(n) + ".json";
    cli::customer::MapExportFile file;
    if (full) {
      auto built = cli::customer::buildExportFile(kSourceEnv, MakeZone(n), 1766300000);
      if (!built.ok()) throw std::runtime_error(built.error().message());
      file = std::move(*built);
    } else {
      file.Version = cli::customer::kExportFileVersion;
      file.ZoneData = "{}";
      file.ZoneInfo = "{}";
      for (int i = 0; i < n; ++i) file.Pois.push_back("{\"name\": \"p" + std::to_string(i) + "\"}");
    }
    if (Error err = cli::customer::writeExportFile(file, it->second)) throw std::runtime_error(err.message());
    return it->second;
  }

 private:
  std::string dir_;
  std::map<std::pair<int, bool>, std::string> paths_;
};

int ReadExportFileMain(const std::string& path) {
  auto file = cli::customer::readExportFile(path);
  std::ostringstream warnings;
  auto records =
      file.ok() ? cli::customer::DecodeExportFile(*file, warnings) : Result<cli::customer::ZoneRecords>(file.error());
  if (!records.ok()) {
    std::fprintf(stderr, "%s\n", records.error().message().c_str());
    return 1;
  }
  return 0;
}

void BM_ExportFileRead(benchmark::State& state) {
  static ExportFiles files;
  const int n = static_cast<int>(state.range(0));
  const bool full = state.range(1) == 1;
  const std::string& path = files.PathOf(n, full);
  Env env;
  env.vars = {{"PATH", "/usr/bin:/bin"}};
  ProcessRun total;
  for (auto _ : state) {
    ProcessRun r = RunMeasured({"/proc/self/exe", "--read-export-file", path}, env, "", "");
    if (!r.ok) {
      state.SkipWithError("reading the export file failed");
      return;
    }
    state.SetIterationTime(r.wall_s);
    total.cpu_s += r.cpu_s;
    total.peak_rss_kib = std::max(total.peak_rss_kib, r.peak_rss_kib);
  }
  state.counters["cpu_s"] = total.cpu_s / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(total.peak_rss_kib) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  state.counters["pois_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(full ? "full zone" : "lean points");
}
// The defaults stay small; --benchmark_filter=BM_ExportFileRead/3000000 and
// the like pick the large runs.
BENCHMARK(BM_ExportFileRead)
    ->Args({300000, 0})
    ->Args({3000000, 0})
    ->Args({30000, 1})
    ->Args({300000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Args({n, 1})->Args({n, 0});
  b->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ZoneExport)->Apply(Sizes);
BENCHMARK(BM_ZoneImport)->Apply(Sizes);

}  // namespace
}  // namespace tallowin::bench

int main(int argc, char** argv) {
  using namespace tallowin::bench;
  if (int code = MeasuredRunMain(argc, argv); code >= 0) return code;
  // The floors run as the tool does: without abseil's lock-order checks.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  if (argc == 3 && std::string(argv[1]) == "--read-export-file") return ReadExportFileMain(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "--floor-export") return FloorExport(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::string(argv[1]) == "--floor-import") return FloorImport(argv[2], argv[3], std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
