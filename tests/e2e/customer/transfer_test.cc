// The zone transfers through the built binary, between two environments of
// the platform's site-map record services, each on a TLS server of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/customer/export_file.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/operate_compartment_server_fake.h"
#include "tools/platform/fakes/operate_edit_layout_server_fake.h"
#include "tools/platform/fakes/operate_poi_server_fake.h"
#include "tools/platform/fakes/operate_seg_server_fake.h"
#include "tools/platform/fakes/operate_zone_server_fake.h"

namespace tallowin::testing {
namespace {

namespace mtm = ::manage_task_map;
namespace fakes = platform::fakes;
using fakes::Fault;

const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
const char kTarget[] = "c0000000-0000-4000-8000-000000000002";
const char kData[] = "d0000000-0000-4000-8000-0000000000d1";
const char kInfo[] = "1f000000-0000-4000-8000-0000000000f1";
const char kPoi1[] = "90000000-0000-4000-8000-000000000001";
const char kPoi2[] = "90000000-0000-4000-8000-000000000002";
const char kSeg1[] = "50000000-0000-4000-8000-000000000001";
const char kSeg2[] = "50000000-0000-4000-8000-000000000002";
const char kLayout[] = "e0000000-0000-4000-8000-000000000001";
const char kController[] = "cc000000-0000-4000-8000-0000000000c1";
const char kComp1[] = "c1000000-0000-4000-8000-000000000001";
const char kComp2[] = "c2000000-0000-4000-8000-000000000002";
const char kTrack[] = "7a000000-0000-4000-8000-000000000001";
const char kNil[] = "00000000-0000-0000-0000-000000000000";

utils::UUID Id(const std::string& text) { return FromUUID(*UUID::Parse(text)); }
std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }

// One environment: the five site-map services on one server.
struct Environment {
  Environment() : server(true, &TestPki()) {
    server.Register(&zone);
    server.Register(&poi);
    server.Register(&seg);
    server.Register(&layout);
    server.Register(&compartment);
    server.Start();
  }
  size_t Records() {
    return zone.zone_infos().size() + zone.zone_data().size() + zone.zone_verifications().size() +
           zone.compartment_data_controllers().size() + poi.pois().size() + seg.segs().size() +
           seg.seg_poi_relations().size() + layout.edit_layouts().size() + compartment.compartments().size() +
           compartment.tracks().size();
  }
  TestGrpcServer server;
  fakes::OperateZoneServerFake zone;
  fakes::OperatePoiServerFake poi;
  fakes::OperateSegServerFake seg;
  fakes::OperateEditLayoutServerFake layout;
  fakes::OperateCompartmentServerFake compartment;
};

class ZoneTransfers : public ::testing::Test {
 protected:
  // STAGING0 and QA are environment a, STAGING1 and TESTING environment b.
  void SetUp() override {
    std::ostringstream y;
    y << "ca_bundle: " << TestPki().ca_cert_path << "\nenvironments:\n";
    for (const auto& [env, target] : std::vector<std::pair<const char*, std::string>>{{"STAGING0", a_.server.target()},
                                                                                      {"STAGING1", b_.server.target()},
                                                                                      {"TESTING", b_.server.target()},
                                                                                      {"QA", a_.server.target()}}) {
      y << "  " << env << ":\n";
      for (const char* k : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server",
                            "customer_api_server", "customer_endpoint"})
        y << "    " << k << ": " << target << "\n";
    }
    sb_.WriteDeployment(y.str());
    sb_.WriteEnvYaml("TESTING");
  }

  ToolResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"customer", "map"});
    return sb_.Run(args);
  }

  // A zone in environment e: a version whose lists hold a duplicate and the
  // nil id, two segments (one naming a compartment), a link, an edit layout,
  // a controller with two compartments on one track, a verification.
  void SeedZone(Environment& e, bool withController = true, bool withVerification = true) {
    mtm::ZoneInfo info;
    *info.mutable_id() = Id(kInfo);
    info.set_name("Lobby <east>");
    *info.mutable_customerid() = Id(kCustomer);
    info.set_pbstreamaddr("maps/" + std::string(kInfo) + ".pbstream");
    ASSERT_TRUE(e.zone.zone_infos().Put(info).ok());
    mtm::ZoneData d;
    *d.mutable_id() = Id(kData);
    for (const char* p : {kPoi1, kPoi1, kNil, kPoi2}) *d.mutable_poiids()->add_uuids() = Id(p);
    for (const char* s : {kSeg1, kSeg2}) *d.mutable_segids()->add_uuids() = Id(s);
    *d.mutable_editlayoutids()->add_uuids() = Id(kLayout);
    *d.mutable_nextversion() = Id(kNil);
    *d.mutable_zonenativeid() = Id(kInfo);
    *d.mutable_customerid() = Id(kCustomer);
    auto* set = d.mutable_segsets()->add_segsets();
    *set->mutable_id() = Id("5e000000-0000-4000-8000-000000000001");
    *set->mutable_segids()->add_uuids() = Id(kSeg1);
    set->set_name("east wing");
    if (withController) {
      for (const char* c : {kComp1, kComp2}) *d.mutable_compartmentmapids()->add_uuids() = Id(c);
      *d.mutable_compartmentcontrollerid() = Id(kController);
    }
    ASSERT_TRUE(e.zone.zone_data().Put(d).ok());
    if (withVerification) {
      mtm::ZoneVerification v;
      *v.mutable_id() = Id(kInfo);
      v.set_source_hostname("robot-7");
      *v.mutable_zone_data_id() = Id(kData);
      ASSERT_TRUE(e.zone.zone_verifications().Put(v).ok());
    }
    for (const char* p : {kPoi1, kPoi2}) {
      mtm::PointOfInterest poi;
      *poi.mutable_id() = Id(p);
      poi.set_name(std::string("poi ") + p);
      ASSERT_TRUE(e.poi.pois().Put(poi).ok());
    }
    for (const char* s : {kSeg1, kSeg2}) {
      mtm::Seg seg;
      *seg.mutable_id() = Id(s);
      seg.set_name(std::string("seg ") + s);
      if (s == kSeg1 && withController) *seg.mutable_compartmentmapid() = Id(kComp1);
      ASSERT_TRUE(e.seg.segs().Put(seg).ok());
    }
    mtm::SegPoiRelation link;
    *link.mutable_id() = Id("5f000000-0000-4000-8000-000000000001");
    *link.mutable_segid() = Id(kSeg1);
    *link.mutable_poiid() = Id(kPoi1);
    ASSERT_TRUE(e.seg.seg_poi_relations().Put(link).ok());
    mtm::EditLayouts l;
    *l.mutable_id() = Id(kLayout);
    l.set_name("no-go strip");
    ASSERT_TRUE(e.layout.edit_layouts().Put(l).ok());
    if (!withController) return;
    mtm::CompartmentDataController c;
    *c.mutable_id() = Id(kController);
    for (const char* k : {kComp1, kComp2}) *c.mutable_compartmentmapids()->add_uuids() = Id(k);
    ASSERT_TRUE(e.zone.compartment_data_controllers().Put(c).ok());
    for (const char* k : {kComp1, kComp2}) {
      mtm::CompartmentData comp;
      *comp.mutable_id() = Id(k);
      *comp.mutable_track_id() = Id(kTrack);
      comp.set_compartmentpkgkey(std::string("pkg/") + k + "/pkg.zip");
      comp.set_mapsourcefileaddr(std::string("raw/") + k + ".bag");
      comp.set_segmentresultaddr(std::string("seg/") + k + ".json");
      ASSERT_TRUE(e.compartment.compartments().Put(comp).ok());
    }
    mtm::TrackData t;
    *t.mutable_id() = Id(kTrack);
    t.set_trackfileaddr("tracks/" + std::string(kComp1) + "/track.bin");
    *t.mutable_nextversion() = Id(kNil);
    ASSERT_TRUE(e.compartment.tracks().Put(t).ok());
  }

  Environment a_, b_;
  Sandbox sb_;
};

// ---------------------------------------------------------------- copy-all-data

std::vector<std::string> CopyArgs(int source, int target) {
  return {"copy-all-data", "--sourceZoneId",       kData,           "--sourceEnv", std::to_string(source),
          "--targetEnv",   std::to_string(target), "--customer-id", kTarget};
}

TEST_F(ZoneTransfers, CopyAllDataKeepsEveryIdentifier) {
  SeedZone(a_);
  ToolResult r = Run(CopyArgs(0, 1));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "check params\nget source data\ncreate target data\nsuccess\n");
  // The version and its information record change hands; everything else
  // arrives as the source holds it, the shared track once.
  auto data = b_.zone.zone_data().Find(*UUID::Parse(kData));
  ASSERT_TRUE(data);
  EXPECT_EQ(Text(data->customerid()), kTarget);
  mtm::ZoneData want = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  *want.mutable_customerid() = Id(kTarget);
  EXPECT_EQ(data->SerializeAsString(), want.SerializeAsString());
  auto info = b_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  ASSERT_TRUE(info);
  EXPECT_EQ(Text(info->customerid()), kTarget);
  EXPECT_EQ(info->pbstreamaddr(), a_.zone.zone_infos().Find(*UUID::Parse(kInfo))->pbstreamaddr());
  EXPECT_EQ(b_.zone.zone_verifications().Records()[0].SerializeAsString(),
            a_.zone.zone_verifications().Records()[0].SerializeAsString());
  EXPECT_EQ(b_.poi.pois().size(), 2u);
  EXPECT_EQ(b_.seg.segs().Records()[0].SerializeAsString(), a_.seg.segs().Records()[0].SerializeAsString());
  EXPECT_EQ(b_.seg.seg_poi_relations().size(), 0u) << "links are not copied";
  EXPECT_EQ(b_.layout.edit_layouts().size(), 1u);
  EXPECT_EQ(b_.zone.compartment_data_controllers().size(), 1u);
  EXPECT_EQ(b_.compartment.compartments().Records()[1].SerializeAsString(),
            a_.compartment.compartments().Records()[1].SerializeAsString());
  EXPECT_EQ(b_.compartment.tracks().size(), 1u);
  EXPECT_EQ(b_.compartment.CallCount("CreateTrackData"), 1);
  EXPECT_EQ(a_.Records(), 13u) << "the source is untouched";
}

TEST_F(ZoneTransfers, CopyAllDataCountsTheFailuresItLogs) {
  SeedZone(a_);
  b_.poi.FailNthCall("CreatePoi", 2, Fault{grpc::StatusCode::UNAVAILABLE, "poi store down"});
  a_.compartment.FailNthCall("ReadCompartmentDataById", 1, Fault{grpc::StatusCode::UNAVAILABLE, "slow disk"});
  ToolResult r = Run(CopyArgs(3, 2));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "check params\nget source data\ncreate target data\n");
  EXPECT_NE(r.err.find("CreatePois err: rpc error: code = Unavailable desc = poi store down"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ReadCompartmentDataById err: rpc error: code = Unavailable desc = slow disk"),
            std::string::npos);
  EXPECT_NE(r.err.find("2 step(s) of the copy failed; see the errors logged above\n"), std::string::npos) << r.err;
  // The first POI made it, the rest of the kinds went on; the second
  // compartment and its track still came over.
  EXPECT_EQ(b_.poi.pois().size(), 1u);
  EXPECT_EQ(b_.seg.segs().size(), 2u);
  ASSERT_EQ(b_.compartment.compartments().size(), 1u);
  EXPECT_EQ(Text(b_.compartment.compartments().Records()[0].id()), kComp2);
  EXPECT_EQ(b_.compartment.tracks().size(), 1u);
}

TEST_F(ZoneTransfers, CopyAllDataOfABareZone) {
  SeedZone(a_, /*withController=*/false, /*withVerification=*/false);
  mtm::ZoneData d = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  d.clear_poiids();
  d.clear_segids();
  d.mutable_editlayoutids()->clear_uuids();
  ASSERT_TRUE(a_.zone.zone_data().Put(d).ok());
  ToolResult r = Run(CopyArgs(0, 1));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "check params\nget source data\nno zone verification\nno poi data\nno seg data\nno edit layout data\n"
            "create target data\nno compartment controller\nsuccess\n");
  EXPECT_EQ(b_.Records(), 2u);
}

TEST_F(ZoneTransfers, CopyAllDataStopsOnAMissingRecordOrAShortList) {
  SeedZone(a_);
  ASSERT_TRUE(a_.poi.pois().Find(*UUID::Parse(kPoi2)));
  mtm::ZoneData d = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  *d.mutable_poiids()->add_uuids() = Id("90000000-0000-4000-8000-0000000000ff");
  ASSERT_TRUE(a_.zone.zone_data().Put(d).ok());
  ToolResult r = Run(CopyArgs(0, 1));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ListPoi: 2 records for 3 identifiers\n");
  EXPECT_EQ(b_.Records(), 0u);

  r = Run({"copy-all-data", "--sourceZoneId", kPoi1, "--sourceEnv", "0", "--targetEnv", "1", "--customer-id", kTarget});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("ReadZoneDataById: rpc error: code = NotFound", 0), 0u) << r.err;
  EXPECT_EQ(b_.Records(), 0u);
}

// ---------------------------------------------------------------- export

TEST_F(ZoneTransfers, ExportWritesEveryRecordOnce) {
  SeedZone(a_);
  // Typed in upper case: the default name is the canonical text.
  std::string typed = kData;
  for (char& ch : typed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ToolResult r = sb_.Run({"customer", "map", "export", "--zone-id", typed, "--source-env", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string path = std::string(kData) + ".json";
  EXPECT_EQ(r.out,
            "reading zone data...\nreading zone info...\nreading pois...\nreading segs...\n"
            "reading seg-poi relations...\nreading edit layouts...\nreading compartment controller...\n"
            "reading compartment data...\nbuilding export file...\nexported to " +
                path + "\n");
  auto file = cli::customer::readExportFile(sb_.dir + "/" + path);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(file->SourceEnv, "QA");
  std::ostringstream warnings;
  auto rec = cli::customer::decodeExportFile(*file, warnings);
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  ASSERT_EQ(rec->zoneData.poiids().uuids_size(), 2) << "the duplicate and the nil id are dropped";
  EXPECT_EQ(Text(rec->zoneData.poiids().uuids(1)), kPoi2);
  EXPECT_EQ(rec->pois.size(), 2u);
  EXPECT_EQ(rec->segs.size(), 2u);
  EXPECT_EQ(rec->segPoiRelations.size(), 1u);
  EXPECT_EQ(rec->editLayouts.size(), 1u);
  EXPECT_TRUE(rec->verification && rec->controller);
  EXPECT_EQ(rec->compartments.size(), 2u);
  EXPECT_EQ(rec->tracks.size(), 2u) << "each compartment's track is read";
  EXPECT_EQ(rec->zoneInfo.SerializeAsString(), a_.zone.zone_infos().Records()[0].SerializeAsString());
}

TEST_F(ZoneTransfers, ExportSkipsTheOptionalRecordsItCannotRead) {
  SeedZone(a_, /*withController=*/true, /*withVerification=*/false);
  a_.compartment.FailNthCall("ReadTrackDataById", 2, Fault{grpc::StatusCode::UNAVAILABLE, "busy"});
  ToolResult r = sb_.Run({"customer", "map", "export", "-z", kData, "-o", "out/zone.json"});
  EXPECT_EQ(r.status, 2) << "no folder out/";
  EXPECT_NE(r.out.find("warning: read zone verification failed: rpc error: code = NotFound"), std::string::npos);
  EXPECT_NE(r.out.find("warning: read track data failed: rpc error: code = Unavailable desc = busy (skipping)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("write export file: open ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(sb_.dir + "/out"));
}

}  // namespace
}  // namespace tallowin::testing
