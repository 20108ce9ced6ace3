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

// ---------------------------------------------------------------- copy, copy-to-staging1

// The methods environment e's zone service received, bare, in order.
std::vector<std::string> ZoneCalls(Environment& e) {
  std::vector<std::string> out;
  for (const auto& c : e.zone.log().Calls()) out.push_back(c.method.substr(c.method.rfind('/') + 1));
  return out;
}

// What follows label on its line of out ("" when out has no such line).
std::string After(const std::string& out, const std::string& label) {
  size_t at = out.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return out.substr(at, out.find('\n', at) - at);
}

// The source version, replaced by a newer one: a copy is current all the same.
void MarkReplaced(Environment& e) {
  mtm::ZoneData d = *e.zone.zone_data().Find(*UUID::Parse(kData));
  *d.mutable_nextversion() = Id("d0000000-0000-4000-8000-0000000000d2");
  ASSERT_TRUE(e.zone.zone_data().Put(d).ok());
}

TEST_F(ZoneTransfers, CopyMakesASecondZoneUnderNewIdentifiers) {
  SeedZone(a_);
  MarkReplaced(a_);
  const mtm::ZoneData source = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  const mtm::ZoneInfo sourceInfo = *a_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  const mtm::ZoneVerification sourceVerification = a_.zone.zone_verifications().Records()[0];
  ToolResult r = Run({"copy", "-m", kData, "-c", kTarget, "-r", "Lobby (copy)"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string data = After(r.out, "new zoneDataID:  "), info = After(r.out, "new zoneInfoID:  ");
  ASSERT_EQ(data.size(), 36u) << r.out;
  ASSERT_EQ(info.size(), 36u) << r.out;
  EXPECT_EQ(r.out, "Lobby (copy)\nnew zoneDataID:  " + data + "\nnew zoneInfoID:  " + info +
                       "\nnew verificationID:  " + info + "\nnew name:  Lobby (copy)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ZoneCalls(a_), (std::vector<std::string>{"ReadZoneDataById", "ReadZoneInfoById", "ReadZoneVerificationById",
                                                     "CreateZoneData", "CreateZoneInfo", "CreateZoneVerification"}));
  EXPECT_EQ(data[14], '4') << "a random (version 4) identifier";
  EXPECT_NE(data, kData);
  EXPECT_NE(info, kInfo);

  // The version: new identity, customer and zone, current; the lists still
  // name the source's records, which the copy shares.
  auto copy = a_.zone.zone_data().Find(*UUID::Parse(data));
  ASSERT_TRUE(copy);
  mtm::ZoneData want = source;
  *want.mutable_id() = Id(data);
  *want.mutable_zonenativeid() = Id(info);
  *want.mutable_customerid() = Id(kTarget);
  *want.mutable_nextversion() = Id(kNil);
  EXPECT_EQ(copy->DebugString(), want.DebugString());
  auto copyInfo = a_.zone.zone_infos().Find(*UUID::Parse(info));
  ASSERT_TRUE(copyInfo);
  mtm::ZoneInfo wantInfo = sourceInfo;
  *wantInfo.mutable_id() = Id(info);
  *wantInfo.mutable_customerid() = Id(kTarget);
  wantInfo.set_name("Lobby (copy)");
  EXPECT_EQ(copyInfo->DebugString(), wantInfo.DebugString());
  // The provenance names the new zone data, not the source's.
  auto copyVerification = a_.zone.zone_verifications().Find(*UUID::Parse(info));
  ASSERT_TRUE(copyVerification);
  EXPECT_EQ(Text(copyVerification->zone_data_id()), data);
  EXPECT_EQ(copyVerification->source_hostname(), sourceVerification.source_hostname());

  // The source stays as it was; nothing reaches STAGING1.
  EXPECT_EQ(a_.zone.zone_data().Find(*UUID::Parse(kData))->DebugString(), source.DebugString());
  EXPECT_EQ(a_.zone.zone_infos().Find(*UUID::Parse(kInfo))->DebugString(), sourceInfo.DebugString());
  EXPECT_EQ(a_.zone.zone_verifications().Find(*UUID::Parse(kInfo))->DebugString(), sourceVerification.DebugString());
  EXPECT_EQ(a_.Records(), 13u + 3u);
  EXPECT_EQ(b_.Records(), 0u);
  EXPECT_TRUE(b_.zone.log().Calls().empty());
}

TEST_F(ZoneTransfers, TwoCopiesWithoutRenameAreIndependent) {
  SeedZone(a_);
  ToolResult first = Run({"copy", "--mapId", kData, "--customer-id", kTarget});
  ToolResult second = Run({"copy", "--mapId", kData, "--customer-id", kTarget});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  for (const ToolResult* r : {&first, &second}) {
    std::string info = After(r->out, "new zoneInfoID:  ");
    ASSERT_EQ(info.size(), 36u) << r->out;
    // No name line without --rename, and an empty name.
    EXPECT_EQ(r->out, "new zoneDataID:  " + After(r->out, "new zoneDataID:  ") + "\nnew zoneInfoID:  " + info +
                          "\nnew verificationID:  " + info + "\nnew name:  \n");
    auto copy = a_.zone.zone_infos().Find(*UUID::Parse(info));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Lobby <east>");
  }
  EXPECT_NE(After(first.out, "new zoneDataID:  "), After(second.out, "new zoneDataID:  "));
  EXPECT_NE(After(first.out, "new zoneInfoID:  "), After(second.out, "new zoneInfoID:  "));
  EXPECT_EQ(a_.zone.zone_data().size(), 3u);
  EXPECT_EQ(a_.zone.zone_infos().size(), 3u);
  EXPECT_EQ(a_.zone.zone_verifications().size(), 3u);
}

TEST_F(ZoneTransfers, CopyToStaging1CarriesTheHeadRecordsAndWarns) {
  SeedZone(a_);
  MarkReplaced(a_);
  const mtm::ZoneData source = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  const mtm::ZoneInfo sourceInfo = *a_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  ToolResult r = Run({"copy-to-staging1", "-m", kData, "-c", kTarget});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(b_.zone.zone_data().size(), 1u);
  ASSERT_EQ(b_.zone.zone_infos().size(), 1u);
  mtm::ZoneData copy = b_.zone.zone_data().Records()[0];
  mtm::ZoneInfo copyInfo = b_.zone.zone_infos().Records()[0];
  EXPECT_EQ(r.out, "warning: the zone data " + Text(copy.id()) +
                       " in STAGING1 names records that were not copied and stay in STAGING0: PoiIds (2), SegIds "
                       "(2), EditLayoutIds (1), SegSets (1), CompartmentMapIds (2), CompartmentControllerId\n");
  EXPECT_EQ(r.err, "");
  // Both records belong to the customer; the version is current.
  mtm::ZoneData want = source;
  *want.mutable_id() = copy.id();
  *want.mutable_zonenativeid() = copyInfo.id();
  *want.mutable_customerid() = Id(kTarget);
  *want.mutable_nextversion() = Id(kNil);
  EXPECT_EQ(copy.DebugString(), want.DebugString());
  mtm::ZoneInfo wantInfo = sourceInfo;
  *wantInfo.mutable_id() = copyInfo.id();
  *wantInfo.mutable_customerid() = Id(kTarget);
  EXPECT_EQ(copyInfo.DebugString(), wantInfo.DebugString());
  EXPECT_NE(Text(copy.id()), kData);
  EXPECT_NE(Text(copyInfo.id()), kInfo);
  EXPECT_EQ(ZoneCalls(a_), (std::vector<std::string>{"ReadZoneDataById", "ReadZoneInfoById"}));
  EXPECT_EQ(ZoneCalls(b_), (std::vector<std::string>{"CreateZoneData", "CreateZoneInfo"}));
  EXPECT_EQ(b_.Records(), 2u) << "no provenance and no hanging records";
  EXPECT_EQ(a_.Records(), 13u);

  // A version that names nothing needs no warning.
  mtm::ZoneData bare = source;
  for (auto* ids :
       {bare.mutable_poiids(), bare.mutable_segids(), bare.mutable_editlayoutids(), bare.mutable_compartmentmapids()})
    ids->clear_uuids();
  bare.mutable_segsets()->clear_segsets();
  *bare.mutable_compartmentcontrollerid() = Id(kNil);
  ASSERT_TRUE(a_.zone.zone_data().Put(bare).ok());
  r = Run({"copy-to-staging1", "-m", kData, "-c", kTarget});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(b_.zone.zone_data().size(), 2u);
}

struct CopyFailure {
  const char* name;
  std::vector<std::string> args;
  bool inStaging1;     // the failing method is STAGING1's, else STAGING0's
  const char* method;  // empty: the zone has no provenance record
  std::string out, err;
  size_t recordsA, recordsB;  // records afterwards
};

class ZoneCopyFailures : public ZoneTransfers, public ::testing::WithParamInterface<CopyFailure> {};

TEST_P(ZoneCopyFailures, StopWithStatus2AndTheLinesSoFar) {
  const CopyFailure& c = GetParam();
  SeedZone(a_, /*withController=*/true, /*withVerification=*/*c.method != 0);
  if (*c.method) (c.inStaging1 ? b_ : a_).zone.FailNthCall(c.method, 1, Fault{grpc::StatusCode::UNAVAILABLE, "down"});
  ToolResult r = Run(c.args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_EQ(a_.Records(), c.recordsA);
  EXPECT_EQ(b_.Records(), c.recordsB);
}

INSTANTIATE_TEST_SUITE_P(MapCopy, ZoneCopyFailures,
                         ::testing::Values(CopyFailure{"NoProvenance",
                                                       {"copy", "-m", kData, "-c", kTarget, "-r", "x"},
                                                       false,
                                                       "",
                                                       "",
                                                       "ReadZoneVerificationById: rpc error: code = NotFound",
                                                       12,
                                                       0},
                                           CopyFailure{"ReadInfo",
                                                       {"copy", "-m", kData, "-c", kTarget},
                                                       false,
                                                       "ReadZoneInfoById",
                                                       "",
                                                       "ReadZoneInfoById: rpc error: code = Unavailable desc = down\n",
                                                       13,
                                                       0},
                                           CopyFailure{"CreateInfo",
                                                       {"copy", "-m", kData, "-c", kTarget, "-r", "x"},
                                                       false,
                                                       "CreateZoneInfo",
                                                       "x\n",
                                                       "CreateZoneInfo: rpc error: code = Unavailable desc = down\n",
                                                       14,
                                                       0},
                                           CopyFailure{
                                               "CreateProvenance",
                                               {"copy", "-m", kData, "-c", kTarget, "-r", "x"},
                                               false,
                                               "CreateZoneVerification",
                                               "x\n",
                                               "CreateZoneVerification: rpc error: code = Unavailable desc = down\n",
                                               15,
                                               0},
                                           CopyFailure{"Staging1Read",
                                                       {"copy-to-staging1", "-m", kData, "-c", kTarget},
                                                       false,
                                                       "ReadZoneDataById",
                                                       "",
                                                       "ReadZoneDataById: rpc error: code = Unavailable desc = down\n",
                                                       13,
                                                       0},
                                           CopyFailure{"Staging1CreateData",
                                                       {"copy-to-staging1", "-m", kData, "-c", kTarget},
                                                       true,
                                                       "CreateZoneData",
                                                       "",
                                                       "CreateZoneData: rpc error: code = Unavailable desc = down\n",
                                                       13,
                                                       0},
                                           CopyFailure{"Staging1CreateInfo",
                                                       {"copy-to-staging1", "-m", kData, "-c", kTarget},
                                                       true,
                                                       "CreateZoneInfo",
                                                       "",
                                                       "CreateZoneInfo: rpc error: code = Unavailable desc = down\n",
                                                       13,
                                                       1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoneTransfers, CopyArgumentErrorsStopBeforeAnyCall) {
  SeedZone(a_);
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
  } cases[] = {
      {{"copy", "-c", kTarget}, R"(Error: required flag(s) "mapId" not set)"},
      {{"copy", "-m", kData}, R"(Error: required flag(s) "customer-id" not set)"},
      {{"copy-to-staging1"}, R"(Error: required flag(s) "customer-id", "mapId" not set)"},
      {{"copy", "-m", kData, "-c", kTarget, "-r"}, "Error: flag needs an argument: 'r' in -r"},
      {{"copy", "-m", "nope", "-c", kTarget}, R"(uuid: Parse("nope"): invalid UUID length: 4)"},
      {{"copy", "-m", kData, "-c", "urn:uuid:x"}, R"(uuid: Parse("urn:uuid:x"): invalid UUID length: 10)"},
      {{"copy-to-staging1", "-m", std::string(kData) + "}", "-c", kTarget},
       std::string(R"(uuid: Parse(")") + kData + R"(}"): invalid UUID length: 37)"},
      {{"copy-to-staging1", "-m", kData, "-c", "bad"}, R"(uuid: Parse("bad"): invalid UUID length: 3)"},
  };
  for (const auto& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
  }
  EXPECT_TRUE(a_.zone.log().Calls().empty());
  EXPECT_TRUE(b_.zone.log().Calls().empty());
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
