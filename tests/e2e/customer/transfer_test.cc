// The zone transfers through the built binary, between two environments of
// the platform's site-map record services, each on a TLS server of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/customer/export_file.h"
#include "cli/customer/zone_import.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/s3/client.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"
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

// These tests run the built binary against two in-process environments, a_ and b_, whose fake
// services hold their records in memory. A test fills one environment with SeedZone, runs a copy,
// export or import command through Run, then compares the exit status, the printed text and the
// records in both environments. The fakes can be told to fail a chosen call, and their logs show
// which methods were reached and in what order. Import tests also need an object store, so
// UseStore has to rewrite the deployment before the command runs. Store() is shared between tests,
// while environments and sandbox belong to one fixture object.
const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
// The customer that copies and imports are made for. It must differ from kCustomer, or the
// ownership checks would pass even if the tool left the customer field alone.
const char kTarget[] = "c0000000-0000-4000-8000-000000000002";
const char kData[] = "d0000000-0000-4000-8000-0000000000d1";
// Identifies the zone's information record and also its verification record, which is stored under
// the same identifier. Counting distinct identifiers therefore gives one less than counting
// records.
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
// Stands for "no record" in a reference. In NextVersion it marks a version that has not been
// replaced, and that is what the copies are expected to carry.
const char kNil[] = "00000000-0000-0000-0000-000000000000";

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID. The
// constants above and the identifiers the tool prints meet this.
utils::UUID Id(const std::string& text) { return FromUUID(*UUID::Parse(text)); }
// Gives the canonical lower-case text, so results can be compared directly with the constants
// above.
std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }

// One environment: the five site-map services on one server.
struct Environment {
  // The fakes are members, so they are all constructed by the time this body runs. They are
  // registered before Start(), because a gRPC server takes its services before it begins to serve.
  Environment() : server(true, &TestPki()) {
    server.Register(&zone);
    server.Register(&poi);
    server.Register(&seg);
    server.Register(&layout);
    server.Register(&compartment);
    server.Start();
  }
  // Adds up ten tables. A full SeedZone gives 13: information, data, verification and controller
  // (4), two POIs, two segments, a link, an edit layout, two compartments and one track.
  // Expectations such as 13u + 3u rest on this sum, so a new kind of seeded record changes them
  // throughout.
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

// googletest builds a new fixture object for each test, so both environments start empty. What one
// test puts in a_ or b_ cannot reach the next.
class ZoneTransfers : public ::testing::Test {
 protected:
  // STAGING0 and QA are environment a, STAGING1 and TESTING environment b.
  void SetUp() override {
    // The servers were started when a_ and b_ were constructed, before SetUp runs, so their
    // targets are known here and can be written into the deployment.
    std::ostringstream y;
    y << "ca_bundle: " << TestPki().ca_cert_path << "\nenvironments:\n";
    // Two names lead to each server, so a record created through STAGING1 is the same one TESTING
    // would read. Tests can vary the environment number and still look in the same Environment
    // object.
    for (const auto& [env, target] : std::vector<std::pair<const char*, std::string>>{{"STAGING0", a_.server.target()},
                                                                                      {"STAGING1", b_.server.target()},
                                                                                      {"TESTING", b_.server.target()},
                                                                                      {"QA", a_.server.target()}}) {
      y << "  " << env << ":\n";
      // Each endpoint key gets the same address, since one server answers for all five services.
      // Whichever key a command looks up, it reaches this environment.
      for (const char* k : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server",
                            "customer_api_server", "customer_endpoint"})
        y << "    " << k << ": " << target << "\n";
    }
    // Kept without storage settings, so UseStore can append its own block to it. A second UseStore
    // call then replaces the first block instead of adding to it.
    deployment_ = y.str();
    sb_.WriteDeployment(deployment_);
    sb_.WriteEnvYaml("TESTING");
  }

  // The object storage of the imports: one S3 server per test program with
  // the two buckets of the compartment objects, started when a test first
  // asks for it.
  static testing::s3::S3rver& Store() {
    // A function-local static is built on the first call and lives until the program ends. Objects
    // put by one test are therefore still there for later tests in the same process, and
    // SeedObjects simply writes its keys again.
    static testing::s3::S3rver store({cli::customer::kDenseMapBucket, cli::customer::kRawMapBucket});
    return store;
  }
  // Gives the test its own access to the store, apart from the tool under test. The New result is
  // dereferenced unchecked, so the options have to be valid.
  static std::unique_ptr<tallowin::s3::Client> StoreClient() {
    tallowin::s3::ClientOptions o;
    o.access_key = Store().ak();
    o.secret_key = Store().sk();
    o.endpoint = Store().endpoint();
    o.connect_timeout = 10;
    o.stall_timeout = 10;
    return std::move(*tallowin::s3::Client::New(o));
  }
  // Points the tool's object storage at Store(), or at another server, the
  // key in an owner-only secrets file.
  void UseStore() { UseStore(Store().endpoint(), Store().ak(), Store().sk()); }
  // Writes the key into its own file and the remaining settings into the deployment, which refers
  // to that file by path. The tool reads both when it starts, so this must come before Run.
  void UseStore(const std::string& endpoint, const std::string& ak, const std::string& sk) {
    std::string secrets = sb_.dir + "/secrets.yaml";
    // The stream is a temporary that is closed at the end of this statement, so the content is on
    // file before the mode is changed.
    std::ofstream(secrets) << "object_storage:\n  secret_access_key: " << sk << "\n";
    ::chmod(secrets.c_str(), 0600);
    // Starts again from deployment_, so the environments stay as SetUp wrote them and just the
    // storage block differs between calls.
    sb_.WriteDeployment(deployment_ + "secrets_file: " + secrets + "\nobject_storage:\n  endpoint: " + endpoint +
                        "\n  access_key_id: " + ak + "\n  disable_ssl: true\n");
  }
  static void PutObject(const std::string& bucket, const std::string& key, const std::string& data) {
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void. A
    // failure is recorded, but the calling test goes on.
    ASSERT_TRUE(StoreClient()->PutObject(bucket, key, data).ok()) << bucket << "/" << key;
  }
  // The object's bytes, or "<none>" when the store has no such object.
  static std::string Object(const std::string& bucket, const std::string& key) {
    auto c = StoreClient();
    // The head request comes first because the range read needs the length, and because it tells a
    // missing object from an empty one.
    auto head = c->HeadObject(bucket, key);
    if (!head.ok()) return "<none>";
    std::string data;
    // The end of a byte range is inclusive, so an empty object has no valid range: 0 - 1 is no
    // position. It is answered as an empty string without a read.
    if (head->content_length.value_or(0) == 0) return data;
    // Reads the whole object as one range. For "track bytes", 11 bytes long, the range is 0 to 10.
    // The callback may get the data in pieces, so it appends.
    auto got = c->GetObjectRange(bucket, key, 0, *head->content_length - 1, "", [&](const char* p, size_t n) {
      data.append(p, n);
      return true;
    });
    // A failed read gives a third text, so a comparison shows whether the object was missing or
    // could not be fetched.
    return got.ok() ? data : "<unreadable>";
  }
  // The objects SeedZone's compartments and track name.
  static void SeedObjects() {
    // Each object's content holds the identifier of its compartment. A copy taken from the wrong
    // compartment would therefore differ in its bytes and not just in its key.
    for (const char* k : {kComp1, kComp2}) {
      PutObject(cli::customer::kDenseMapBucket, std::string("pkg/") + k + "/pkg.zip", std::string("package of ") + k);
      PutObject(cli::customer::kRawMapBucket, std::string("raw/") + k + ".bag", std::string("bag of ") + k);
    }
    // The single track file lies under the first compartment's identifier although both
    // compartments use the track. An import has to derive its new key from the new identifier of
    // that compartment.
    PutObject(cli::customer::kDenseMapBucket, "tracks/" + std::string(kComp1) + "/track.bin", "track bytes");
  }

  // Takes the arguments by value because it puts the two command words in front of them. Relative
  // file names such as zone.json end up in the sandbox directory, where the tests look for them.
  ToolResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"customer", "map"});
    return sb_.Run(args);
  }

  // A zone in environment e: a version whose lists hold a duplicate and the
  // nil id, two segments (one naming a compartment), a link, an edit layout,
  // a controller with two compartments on one track, a verification.
  void SeedZone(Environment& e, bool withController = true, bool withVerification = true) {
    // Records go straight into the fakes' tables instead of through their RPC methods. Seeding
    // thus leaves the call logs empty, and tests can compare the logs with exactly what the tool
    // called.
    mtm::ZoneInfo info;
    *info.mutable_id() = Id(kInfo);
    info.set_name("Lobby <east>");
    *info.mutable_customerid() = Id(kCustomer);
    // This address carries the zone's identifier, yet copies and imports are expected to leave it
    // as it is. The import rewrites keys for compartments and tracks, not this one.
    info.set_pbstreamaddr("maps/" + std::string(kInfo) + ".pbstream");
    ASSERT_TRUE(e.zone.zone_infos().Put(info).ok());
    mtm::ZoneData d;
    *d.mutable_id() = Id(kData);
    // Four entries but two distinct records. Code that counts or reads records should see 2, while
    // a command that carries the version over unchanged keeps all four entries.
    for (const char* p : {kPoi1, kPoi1, kNil, kPoi2}) *d.mutable_poiids()->add_uuids() = Id(p);
    for (const char* s : {kSeg1, kSeg2}) *d.mutable_segids()->add_uuids() = Id(s);
    *d.mutable_editlayoutids()->add_uuids() = Id(kLayout);
    *d.mutable_nextversion() = Id(kNil);
    *d.mutable_zonenativeid() = Id(kInfo);
    *d.mutable_customerid() = Id(kCustomer);
    // The set names its segment by identifier a second time, apart from SegIds, so an import has
    // to translate both places. The set's own identifier is the text kSegSet holds.
    auto* set = d.mutable_segsets()->add_segsets();
    *set->mutable_id() = Id("5e000000-0000-4000-8000-000000000001");
    *set->mutable_segids()->add_uuids() = Id(kSeg1);
    set->set_name("east wing");
    // Without a controller the controller field stays unset, and no compartment or track is stored
    // further down either.
    if (withController) {
      for (const char* c : {kComp1, kComp2}) *d.mutable_compartmentmapids()->add_uuids() = Id(c);
      *d.mutable_compartmentcontrollerid() = Id(kController);
    }
    ASSERT_TRUE(e.zone.zone_data().Put(d).ok());
    // The verification is found by the identifier of the information record, kInfo, and points
    // back to the version through its zone data field. Both have to be changed when a copy gets
    // new identifiers.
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
      // This compares addresses, not text. It works because the loop takes its pointers from kSeg1
      // and kSeg2 themselves; a copy of the same characters would not match.
      if (s == kSeg1 && withController) *seg.mutable_compartmentmapid() = Id(kComp1);
      ASSERT_TRUE(e.seg.segs().Put(seg).ok());
    }
    // Joins the first segment and the first POI. Its identifier is the text that kLink holds
    // further down.
    mtm::SegPoiRelation link;
    *link.mutable_id() = Id("5f000000-0000-4000-8000-000000000001");
    *link.mutable_segid() = Id(kSeg1);
    *link.mutable_poiid() = Id(kPoi1);
    ASSERT_TRUE(e.seg.seg_poi_relations().Put(link).ok());
    mtm::EditLayouts l;
    *l.mutable_id() = Id(kLayout);
    l.set_name("no-go strip");
    ASSERT_TRUE(e.layout.edit_layouts().Put(l).ok());
    // Ends here with 9 records, or 8 if the verification was left out too. The segments then name
    // no compartment, so nothing points at a record that was not stored.
    if (!withController) return;
    mtm::CompartmentDataController c;
    *c.mutable_id() = Id(kController);
    for (const char* k : {kComp1, kComp2}) *c.mutable_compartmentmapids()->add_uuids() = Id(k);
    ASSERT_TRUE(e.zone.compartment_data_controllers().Put(c).ok());
    // Both compartments name the same track, which shows whether a command handles a shared record
    // once or once per user. Each has a package key and a source address carrying its own
    // identifier.
    for (const char* k : {kComp1, kComp2}) {
      mtm::CompartmentData comp;
      *comp.mutable_id() = Id(k);
      *comp.mutable_track_id() = Id(kTrack);
      comp.set_compartmentpkgkey(std::string("pkg/") + k + "/pkg.zip");
      comp.set_mapsourcefileaddr(std::string("raw/") + k + ".bag");
      // This address carries the identifier as well, but the import is expected to keep it
      // unchanged and copy no object for it.
      comp.set_segmentresultaddr(std::string("seg/") + k + ".json");
      ASSERT_TRUE(e.compartment.compartments().Put(comp).ok());
    }
    mtm::TrackData t;
    *t.mutable_id() = Id(kTrack);
    t.set_trackfileaddr("tracks/" + std::string(kComp1) + "/track.bin");
    *t.mutable_nextversion() = Id(kNil);
    ASSERT_TRUE(e.compartment.tracks().Put(t).ok());
  }

  // Environment a_ usually holds the source and b_ receives the copy. The environment number
  // passed to a command decides which of them it reaches.
  Environment a_, b_;
  Sandbox sb_;
  // The deployment text as SetUp wrote it, without object storage.
  std::string deployment_;
};

// ---------------------------------------------------------------- copy-all-data

std::vector<std::string> CopyArgs(int source, int target) {
  // The environments go in as numbers. In these tests 0 and 3 lead to a_ and 1 and 2 to b_. The
  // zone is named by its version, kData, not by its information record.
  return {"copy-all-data", "--sourceZoneId",       kData,           "--sourceEnv", std::to_string(source),
          "--targetEnv",   std::to_string(target), "--customer-id", kTarget};
}

// copy-all-data keeps the source's identifiers, so the tests can find the copies in b_ under the
// seeded constants. Only the customer of two records is expected to change.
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
  // The expected record is the source with one field replaced. Comparing the serialized bytes
  // covers the remaining fields too, including the duplicate and the nil entry in the POI list.
  mtm::ZoneData want = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  *want.mutable_customerid() = Id(kTarget);
  EXPECT_EQ(data->SerializeAsString(), want.SerializeAsString());
  auto info = b_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  ASSERT_TRUE(info);
  EXPECT_EQ(Text(info->customerid()), kTarget);
  EXPECT_EQ(info->pbstreamaddr(), a_.zone.zone_infos().Find(*UUID::Parse(kInfo))->pbstreamaddr());
  EXPECT_EQ(b_.zone.zone_verifications().Records()[0].SerializeAsString(),
            a_.zone.zone_verifications().Records()[0].SerializeAsString());
  // The list has four entries, but two POIs are created: the duplicate is not made twice and the
  // nil identifier names nothing.
  EXPECT_EQ(b_.poi.pois().size(), 2u);
  EXPECT_EQ(b_.seg.segs().Records()[0].SerializeAsString(), a_.seg.segs().Records()[0].SerializeAsString());
  EXPECT_EQ(b_.seg.seg_poi_relations().size(), 0u) << "links are not copied";
  EXPECT_EQ(b_.layout.edit_layouts().size(), 1u);
  EXPECT_EQ(b_.zone.compartment_data_controllers().size(), 1u);
  EXPECT_EQ(b_.compartment.compartments().Records()[1].SerializeAsString(),
            a_.compartment.compartments().Records()[1].SerializeAsString());
  EXPECT_EQ(b_.compartment.tracks().size(), 1u);
  // A table size of 1 would also result from storing the same track twice under one identifier.
  // The call count shows that the second compartment caused no second create.
  EXPECT_EQ(b_.compartment.CallCount("CreateTrackData"), 1);
  // The number SeedZone stored. The target ends up with 12, since the link is the one record left
  // behind.
  EXPECT_EQ(a_.Records(), 13u) << "the source is untouched";
}

// Unlike copy and import-file, this command goes on after a failed step and reports the number of
// failures at the end. One fault hits a create in the target, the other a read from the source.
TEST_F(ZoneTransfers, CopyAllDataCountsTheFailuresItLogs) {
  SeedZone(a_);
  // The fake counts calls per method. The first POI is stored and the second is refused.
  b_.poi.FailNthCall("CreatePoi", 2, Fault{grpc::StatusCode::UNAVAILABLE, "poi store down"});
  // The first read is that of kComp1, so this compartment is missing from the copy while kComp2 is
  // still read.
  a_.compartment.FailNthCall("ReadCompartmentDataById", 1, Fault{grpc::StatusCode::UNAVAILABLE, "slow disk"});
  ToolResult r = Run(CopyArgs(3, 2));
  EXPECT_EQ(r.status, 2);
  // The closing "success" line is absent, although later steps were carried out.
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
  // The track still arrives, because kComp2 names the same track as the compartment that could not
  // be read.
  EXPECT_EQ(b_.compartment.tracks().size(), 1u);
}

// Covers a zone with none of the optional parts. Each missing kind gets its own line and is no
// failure, so the status stays 0.
TEST_F(ZoneTransfers, CopyAllDataOfABareZone) {
  SeedZone(a_, /*withController=*/false, /*withVerification=*/false);
  mtm::ZoneData d = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  // Two forms of "no records" are used: here the list field is removed, and for the edit layouts
  // below it stays present but empty. Both have to lead to the same "no ... data" line.
  d.clear_poiids();
  d.clear_segids();
  d.mutable_editlayoutids()->clear_uuids();
  ASSERT_TRUE(a_.zone.zone_data().Put(d).ok());
  ToolResult r = Run(CopyArgs(0, 1));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "check params\nget source data\nno zone verification\nno poi data\nno seg data\nno edit layout data\n"
            "create target data\nno compartment controller\nsuccess\n");
  // The version and its information record. The seeded POIs, segments and layout exist in the
  // source but are no longer named, so they are not copied.
  EXPECT_EQ(b_.Records(), 2u);
}

// The source is read in full before the first create, so a failed read leaves the target empty.
// Two cases are tried: a list naming an absent record, and an absent zone version.
TEST_F(ZoneTransfers, CopyAllDataStopsOnAMissingRecordOrAShortList) {
  SeedZone(a_);
  // Makes sure that the list below is short by one record and not by two.
  ASSERT_TRUE(a_.poi.pois().Find(*UUID::Parse(kPoi2)));
  // The list then has five entries: kPoi1 twice, the nil identifier, kPoi2 and the new one.
  // Without the duplicate and the nil entry that makes 3 identifiers, of which the source holds 2.
  mtm::ZoneData d = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  *d.mutable_poiids()->add_uuids() = Id("90000000-0000-4000-8000-0000000000ff");
  ASSERT_TRUE(a_.zone.zone_data().Put(d).ok());
  ToolResult r = Run(CopyArgs(0, 1));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ListPoi: 2 records for 3 identifiers\n");
  EXPECT_EQ(b_.Records(), 0u);

  // kPoi1 is a well-formed UUID but belongs to a POI, so the argument is accepted and the lookup
  // of a version fails.
  r = Run({"copy-all-data", "--sourceZoneId", kPoi1, "--sourceEnv", "0", "--targetEnv", "1", "--customer-id", kTarget});
  EXPECT_EQ(r.status, 2);
  // Compares just the start of the message, up to the status code, since the fake words the rest.
  EXPECT_EQ(r.err.rfind("ReadZoneDataById: rpc error: code = NotFound", 0), 0u) << r.err;
  EXPECT_EQ(b_.Records(), 0u);
}

// ---------------------------------------------------------------- copy, copy-to-staging1

// The methods environment e's zone service received, bare, in order.
std::vector<std::string> ZoneCalls(Environment& e) {
  std::vector<std::string> out;
  // A gRPC method is logged with its service path, as in /package.Service/CreateZoneData. Cutting
  // after the last slash leaves CreateZoneData; with no slash at all, rfind gives npos, npos + 1
  // is 0, and the whole text stays.
  for (const auto& c : e.zone.log().Calls()) out.push_back(c.method.substr(c.method.rfind('/') + 1));
  return out;
}

// What follows label on its line of out ("" when out has no such line).
std::string After(const std::string& out, const std::string& label) {
  size_t at = out.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  // If no newline follows, find gives npos and substr cuts the length down to what is left. The
  // last line is thus read correctly with or without a line end.
  return out.substr(at, out.find('\n', at) - at);
}

// The source version, replaced by a newer one: a copy is current all the same.
void MarkReplaced(Environment& e) {
  mtm::ZoneData d = *e.zone.zone_data().Find(*UUID::Parse(kData));
  *d.mutable_nextversion() = Id("d0000000-0000-4000-8000-0000000000d2");
  // Put with an identifier the table already holds replaces that record, so the record count stays
  // at 13.
  ASSERT_TRUE(e.zone.zone_data().Put(d).ok());
}

// copy works within one environment and makes three records: version, information and
// verification. Since both zones live in a_, the test also has to show that the source was not
// altered.
TEST_F(ZoneTransfers, CopyMakesASecondZoneUnderNewIdentifiers) {
  SeedZone(a_);
  MarkReplaced(a_);
  // Kept from before the run, as the comparisons below need the source as it was, already marked
  // as replaced.
  const mtm::ZoneData source = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  const mtm::ZoneInfo sourceInfo = *a_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  const mtm::ZoneVerification sourceVerification = a_.zone.zone_verifications().Records()[0];
  ToolResult r = Run({"copy", "-m", kData, "-c", kTarget, "-r", "Lobby (copy)"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The new identifiers are random, so they are taken from the output first and the full expected
  // text is then built around them. The length checks that follow keep an empty match from being
  // used as an identifier.
  std::string data = After(r.out, "new zoneDataID:  "), info = After(r.out, "new zoneInfoID:  ");
  ASSERT_EQ(data.size(), 36u) << r.out;
  ASSERT_EQ(info.size(), 36u) << r.out;
  EXPECT_EQ(r.out, "Lobby (copy)\nnew zoneDataID:  " + data + "\nnew zoneInfoID:  " + info +
                       "\nnew verificationID:  " + info + "\nnew name:  Lobby (copy)\n");
  EXPECT_EQ(r.err, "");
  // The three reads come before the first create. A source that cannot be read in full therefore
  // leaves no partial copy.
  EXPECT_EQ(ZoneCalls(a_), (std::vector<std::string>{"ReadZoneDataById", "ReadZoneInfoById", "ReadZoneVerificationById",
                                                     "CreateZoneData", "CreateZoneInfo", "CreateZoneVerification"}));
  // In the form 8-4-4-4-12 the third group starts at index 8 + 1 + 4 + 1 = 14, and its first digit
  // is the version.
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
  // DebugString is compared instead of bytes, so a mismatch shows the fields in readable form.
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
  // The 13 seeded records plus the copy's version, information and verification. No POI, segment
  // or other listed record is duplicated.
  EXPECT_EQ(a_.Records(), 13u + 3u);
  EXPECT_EQ(b_.Records(), 0u);
  EXPECT_TRUE(b_.zone.log().Calls().empty());
}

// Two runs with the same arguments must not collide, since the new identifiers do not depend on
// the input. Leaving out --rename also checks how the name is kept and printed.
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
  // The seeded record and one from each of the two runs.
  EXPECT_EQ(a_.zone.zone_data().size(), 3u);
  EXPECT_EQ(a_.zone.zone_infos().size(), 3u);
  EXPECT_EQ(a_.zone.zone_verifications().size(), 3u);
}

// copy-to-staging1 carries over just the version and its information record. The lists in the new
// version then name records that STAGING1 lacks, and the warning counts them.
TEST_F(ZoneTransfers, CopyToStaging1CarriesTheHeadRecordsAndWarns) {
  SeedZone(a_);
  MarkReplaced(a_);
  const mtm::ZoneData source = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  const mtm::ZoneInfo sourceInfo = *a_.zone.zone_infos().Find(*UUID::Parse(kInfo));
  ToolResult r = Run({"copy-to-staging1", "-m", kData, "-c", kTarget});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(b_.zone.zone_data().size(), 1u);
  ASSERT_EQ(b_.zone.zone_infos().size(), 1u);
  // The command prints an identifier only inside its warning, so the new records are taken from
  // the target's tables, which hold one entry each.
  mtm::ZoneData copy = b_.zone.zone_data().Records()[0];
  mtm::ZoneInfo copyInfo = b_.zone.zone_infos().Records()[0];
  // PoiIds counts 2 although the list has four entries: the duplicate and the nil identifier are
  // not counted. The controller is a single reference, so it appears without a number.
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
  // No verification is read or created, in contrast to copy.
  EXPECT_EQ(ZoneCalls(b_), (std::vector<std::string>{"CreateZoneData", "CreateZoneInfo"}));
  EXPECT_EQ(b_.Records(), 2u) << "no provenance and no hanging records";
  EXPECT_EQ(a_.Records(), 13u);

  // A version that names nothing needs no warning.
  mtm::ZoneData bare = source;
  // The four lists have the same message type, which a braced list of pointers requires for
  // deduction. The segment sets have another type and are cleared separately below.
  for (auto* ids :
       {bare.mutable_poiids(), bare.mutable_segids(), bare.mutable_editlayoutids(), bare.mutable_compartmentmapids()})
    ids->clear_uuids();
  // The sets must go as well, since they have an entry of their own in the warning.
  bare.mutable_segsets()->clear_segsets();
  *bare.mutable_compartmentcontrollerid() = Id(kNil);
  ASSERT_TRUE(a_.zone.zone_data().Put(bare).ok());
  r = Run({"copy-to-staging1", "-m", kData, "-c", kTarget});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The copy from the first run stays beside the new one, as each run makes new identifiers.
  EXPECT_EQ(b_.zone.zone_data().size(), 2u);
}

// One row of the failure table: a command line, the method to be refused and what must be left
// afterwards in both environments. The record counts show how far the command got before it
// stopped.
struct CopyFailure {
  const char* name;
  std::vector<std::string> args;
  bool inStaging1;     // the failing method is STAGING1's, else STAGING0's
  const char* method;  // empty: the zone has no provenance record
  std::string out, err;
  size_t recordsA, recordsB;  // records afterwards
};

class ZoneCopyFailures : public ZoneTransfers, public ::testing::WithParamInterface<CopyFailure> {};

// These commands stop at the first failure and do not undo what they created. Each case refuses
// the first call of one method and checks the output so far, the error and the remaining records.
TEST_P(ZoneCopyFailures, StopWithStatus2AndTheLinesSoFar) {
  const CopyFailure& c = GetParam();
  SeedZone(a_, /*withController=*/true, /*withVerification=*/*c.method != 0);
  // An empty method means that no fault is set; the failure then comes from the verification
  // record left out when seeding.
  if (*c.method) (c.inStaging1 ? b_ : a_).zone.FailNthCall(c.method, 1, Fault{grpc::StatusCode::UNAVAILABLE, "down"});
  ToolResult r = Run(c.args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, c.out);
  // Compared as a prefix, because the NotFound row gives just the start of its message, while the
  // other rows give the full line.
  EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_EQ(a_.Records(), c.recordsA);
  EXPECT_EQ(b_.Records(), c.recordsB);
}

// The counts start from 13 in a_. Without a verification it is 12. When copy fails at
// CreateZoneInfo the new version already exists, giving 14; at CreateZoneVerification the
// information does too, giving 15. For copy-to-staging1 a_ stays at 13, and b_ holds 1 if
// CreateZoneInfo fails after the version was stored. The last argument supplies the test names,
// which googletest wants unique and made of letters, digits and underscores.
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

// Missing flags and malformed identifiers are found before any request is sent. Both flags that
// take an identifier are tried, and the reported length is that of the typed text: kData with a
// brace added has 36 + 1 = 37 characters.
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
    // Just the first line is compared; what may follow it is left open. Without a newline find
    // gives npos, and substr returns the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
  }
  // SeedZone writes to the tables directly, so an empty log means that the tool made no call to
  // the zone service.
  EXPECT_TRUE(a_.zone.log().Calls().empty());
  EXPECT_TRUE(b_.zone.log().Calls().empty());
}

// ---------------------------------------------------------------- export

TEST_F(ZoneTransfers, ExportWritesEveryRecordOnce) {
  // This zone has all the optional parts, so the file has to contain every kind of record and the
  // output every reading step.
  SeedZone(a_);
  // Typed in upper case: the default name is the canonical text.
  std::string typed = kData;
  // toupper is defined for values of unsigned char and EOF, so the cast guards against negative
  // char values.
  for (char& ch : typed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ToolResult r = sb_.Run({"customer", "map", "export", "--zone-id", typed, "--source-env", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  // No output name is given, so the file is named after the zone data identifier in lower case,
  // although it was typed in upper case.
  std::string path = std::string(kData) + ".json";
  EXPECT_EQ(r.out,
            "reading zone data...\nreading zone info...\nreading pois...\nreading segs...\n"
            "reading seg-poi relations...\nreading edit layouts...\nreading compartment controller...\n"
            "reading compartment data...\nbuilding export file...\nexported to " +
                path + "\n");
  // Read back with the tool's own reader and decoder, so the checks work on records and do not
  // depend on how the file is laid out.
  auto file = cli::customer::readExportFile(sb_.dir + "/" + path);
  ASSERT_TRUE(file.ok()) << file.error().message();
  // The environment is given as 3 and stored by name.
  EXPECT_EQ(file->SourceEnv, "QA");
  std::ostringstream warnings;
  auto rec = cli::customer::DecodeExportFile(*file, warnings);
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  ASSERT_EQ(rec->zone_data.poiids().uuids_size(), 2) << "the duplicate and the nil id are dropped";
  // The cleaned list keeps the order of first appearance: kPoi1, kPoi1, nil, kPoi2 becomes kPoi1,
  // kPoi2.
  EXPECT_EQ(Text(rec->zone_data.poiids().uuids(1)), kPoi2);
  EXPECT_EQ(rec->pois.size(), 2u);
  EXPECT_EQ(rec->segs.size(), 2u);
  EXPECT_EQ(rec->seg_poi_relations.size(), 1u);
  EXPECT_EQ(rec->edit_layouts.size(), 1u);
  EXPECT_TRUE(rec->verification && rec->controller);
  EXPECT_EQ(rec->compartments.size(), 2u);
  // The two compartments share one track, so the file carries it twice. The import tests below
  // expect a single track to be made from the two.
  EXPECT_EQ(rec->tracks.size(), 2u) << "each compartment's track is read";
  EXPECT_EQ(rec->zone_info.SerializeAsString(), a_.zone.zone_infos().Records()[0].SerializeAsString());
}

// A missing verification and a failed track read each give a warning, and the export goes on. The
// run still ends with status 2, for another reason: the folder for the output file does not exist.
TEST_F(ZoneTransfers, ExportSkipsTheOptionalRecordsItCannotRead) {
  SeedZone(a_, /*withController=*/true, /*withVerification=*/false);
  // The second read is the one for the second compartment. The first read of the same track
  // succeeds.
  a_.compartment.FailNthCall("ReadTrackDataById", 2, Fault{grpc::StatusCode::UNAVAILABLE, "busy"});
  ToolResult r = sb_.Run({"customer", "map", "export", "-z", kData, "-o", "out/zone.json"});
  EXPECT_EQ(r.status, 2) << "no folder out/";
  EXPECT_NE(r.out.find("warning: read zone verification failed: rpc error: code = NotFound"), std::string::npos);
  EXPECT_NE(r.out.find("warning: read track data failed: rpc error: code = Unavailable desc = busy (skipping)\n"),
            std::string::npos)
      << r.out;
  // Just the beginning is compared, since the path and the system's error text follow.
  EXPECT_EQ(r.err.rfind("write export file: open ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(sb_.dir + "/out"));
}

TEST_F(ZoneTransfers, ExportOfAZoneWithoutControllerReadsNone) {
  // The platform sends an unset controller identifier as the nil one: it
  // names no record, so there is nothing to read and nothing to warn about.
  SeedZone(a_, /*withController=*/false, /*withVerification=*/true);
  // With withController false SeedZone leaves the field unset. It is set to the nil identifier
  // here to cover the other form of "none".
  mtm::ZoneData d = *a_.zone.zone_data().Find(*UUID::Parse(kData));
  *d.mutable_compartmentcontrollerid() = Id(kNil);
  ASSERT_TRUE(a_.zone.zone_data().Put(d).ok());
  ToolResult r = sb_.Run({"customer", "map", "export", "-z", kData, "-o", "zone.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("compartment"), std::string::npos) << r.out;
  EXPECT_TRUE(
      a_.zone.log().Requests<mtm::ReadCompartmentDataControllerByIdReq>("ReadCompartmentDataControllerById").empty())
      << "no read of the nil identifier";
}

// ---------------------------------------------------------------- import-file

const char kLink[] = "5f000000-0000-4000-8000-000000000001";
// SeedZone writes this identifier and the one above as literals, so they have to be changed
// together.
const char kSegSet[] = "5e000000-0000-4000-8000-000000000001";

std::vector<std::string> ImportArgs(const std::string& file, int target, const std::string& rename = "") {
  std::vector<std::string> a{"import-file",         "--file", file, "--customer-id", kTarget, "--target-env",
                             std::to_string(target)};
  // An empty name leaves the flag out altogether, and the import then keeps the name from the
  // file.
  if (!rename.empty()) a.insert(a.end(), {"--rename", rename});
  return a;
}

// The records of one import in environment e: the zone data with the given
// identifier and what it names.
struct Imported {
  // Taken by value, so an Imported still describes the zone after a later run has added records.
  mtm::ZoneData data;
  mtm::ZoneInfo info;
  // In the order in which the zone data lists them, not in table order. Position 0 is thus the
  // counterpart of kPoi1, kSeg1 or kComp1, and position 1 that of the second seeded record.
  std::vector<std::string> pois, segs, layouts, compartments;
  // The track is that of the first compartment, or empty if the zone has no compartments.
  std::string controller, track;
};

Imported ImportedZone(Environment& e, const std::string& dataId) {
  Imported z;
  // Find is dereferenced unchecked, so the version, its information record and the first listed
  // compartment must exist. Callers therefore check the table sizes and the command's status
  // first.
  z.data = *e.zone.zone_data().Find(*UUID::Parse(dataId));
  z.info = *e.zone.zone_infos().Find(*ToUUID(&z.data.zonenativeid()));
  for (const auto& id : z.data.poiids().uuids()) z.pois.push_back(Text(id));
  for (const auto& id : z.data.segids().uuids()) z.segs.push_back(Text(id));
  for (const auto& id : z.data.editlayoutids().uuids()) z.layouts.push_back(Text(id));
  for (const auto& id : z.data.compartmentmapids().uuids()) z.compartments.push_back(Text(id));
  z.controller = Text(z.data.compartmentcontrollerid());
  if (!z.compartments.empty())
    z.track = Text(e.compartment.compartments().Find(*UUID::Parse(z.compartments[0]))->track_id());
  return z;
}

// What a whole import of SeedZone's file prints.
std::string ImportLines(const std::string& file, const Imported& z) {
  // Needs two POIs, two segments, a layout and two compartments in z, as it reads them by
  // position.
  const std::string c1 = z.compartments[0], c2 = z.compartments[1];
  // The text also fixes the order of work. A record is created after those it refers to, ending
  // with information, version and verification. The track is copied and made with the first
  // compartment, so the second one prints just its package and source copies.
  return "reading export file: " + file + "\ncreating pois...\n  poi: " + z.pois[0] + "\n  poi: " + z.pois[1] +
         "\ncreating segs...\n  seg: " + z.segs[0] + "\n  seg: " + z.segs[1] +
         "\ncreating seg-poi relations...\ncreating edit layouts...\n  edit_layout: " + z.layouts[0] +
         "\ncreating compartment data and tracks...\n"
         "  s3 copy: tracks/" +
         kComp1 + "/track.bin -> tracks/" + c1 + "/track.bin\n  track: " + z.track + "\n  s3 copy: pkg/" + kComp1 +
         "/pkg.zip -> pkg/" + c1 + "/pkg.zip\n  s3 copy: raw/" + kComp1 + ".bag -> raw/" + c1 +
         ".bag\n  compartment: " + c1 + "\n  s3 copy: pkg/" + kComp2 + "/pkg.zip -> pkg/" + c2 +
         "/pkg.zip\n  s3 copy: raw/" + kComp2 + ".bag -> raw/" + c2 + ".bag\n  compartment: " + c2 +
         "\ncreating compartment controller...\n  controller: " + z.controller +
         "\ncreating zone info...\n  zone_info: " + Text(z.info.id()) +
         "\ncreating zone data...\n  zone_data: " + Text(z.data.id()) +
         "\ncreating zone verification...\nimport complete!\n  new ZoneData ID: " + Text(z.data.id()) +
         "\n  new ZoneInfo ID: " + Text(z.info.id()) + "\n";
}

// Every identifier the records of environment e hold, by where they stand.
std::set<std::string> IdsIn(Environment& e) {
  // Verifications are left out because they reuse the identifier of the information record. As a
  // set it also shows that identifiers differ between kinds: two records sharing one would make it
  // smaller than the sum of the tables.
  std::set<std::string> ids;
  for (const auto& r : e.zone.zone_data().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.zone.zone_infos().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.zone.compartment_data_controllers().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.poi.pois().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.seg.segs().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.seg.seg_poi_relations().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.layout.edit_layouts().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.compartment.compartments().Records()) ids.insert(Text(r.id()));
  for (const auto& r : e.compartment.tracks().Records()) ids.insert(Text(r.id()));
  return ids;
}

// The source environment's records, byte for byte.
std::string Snapshot(Environment& e) {
  std::string s;
  // A generic lambda, since each table holds a different message type. Records are joined in table
  // order, so two snapshots are comparable if the tables are listed in the same sequence.
  auto add = [&s](const auto& table) {
    for (const auto& r : table.Records()) s += r.SerializeAsString();
  };
  add(e.zone.zone_data());
  add(e.zone.zone_infos());
  add(e.zone.zone_verifications());
  add(e.zone.compartment_data_controllers());
  add(e.poi.pois());
  add(e.seg.segs());
  add(e.seg.seg_poi_relations());
  add(e.layout.edit_layouts());
  add(e.compartment.compartments());
  add(e.compartment.tracks());
  return s;
}

// Follows one zone from export to import and then checks three things: that identifiers are new,
// that references among the new records agree, and that the stored objects were copied under new
// keys.
TEST_F(ZoneTransfers, ImportFileMakesANewConsistentZone) {
  SeedZone(a_);
  // The import copies objects within the store, so the sources have to exist before it runs.
  SeedObjects();
  UseStore();
  ASSERT_EQ(sb_.Run({"customer", "map", "export", "-z", kData, "-s", "0", "-o", "zone.json"}).status, 0);
  // Taken after the export and before the import, to show at the end that importing into b_ left
  // a_ alone.
  std::string before = Snapshot(a_);

  ToolResult r = Run(ImportArgs("zone.json", 1, "Lobby <west>"));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_EQ(b_.zone.zone_data().size(), 1u);
  // The identifier comes from the table, since the expected output can be built only after the new
  // records have been read.
  Imported z = ImportedZone(b_, Text(b_.zone.zone_data().Records()[0].id()));
  ASSERT_EQ(z.pois.size(), 2u);
  ASSERT_EQ(z.segs.size(), 2u);
  ASSERT_EQ(z.compartments.size(), 2u);
  EXPECT_EQ(r.out, ImportLines("zone.json", z));
  EXPECT_EQ(r.err, "");

  // Every identifier is new; the nil identifier stays nil.
  std::set<std::string> old{kData, kInfo,       kPoi1,  kPoi2,  kSeg1,  kSeg2,  kLayout,
                            kLink, kController, kComp1, kComp2, kTrack, kSegSet};
  std::set<std::string> made = IdsIn(b_);
  // The environment holds 13 records, but the verification shares the information record's
  // identifier, which leaves 12 distinct ones.
  EXPECT_EQ(made.size(), 12u) << "zone data, info, controller, 2 POIs, 2 segs, a link, a layout, 2 compartments, "
                                 "one track";
  for (const auto& id : made) EXPECT_EQ(old.count(id), 0u) << id;

  // Every reference names the new records.
  EXPECT_EQ(Text(z.data.zonenativeid()), Text(z.info.id()));
  EXPECT_EQ(Text(z.data.customerid()), kTarget);
  EXPECT_EQ(Text(z.info.customerid()), kTarget);
  EXPECT_EQ(Text(z.data.nextversion()), kNil);
  EXPECT_EQ(z.info.name(), "Lobby <west>");
  EXPECT_EQ(z.info.pbstreamaddr(), "maps/" + std::string(kInfo) + ".pbstream") << "zone keys pass unchanged";
  // The name contains the old identifier, so it proves which seeded record this one was made from.
  // Names are text and are not translated.
  EXPECT_EQ(b_.poi.pois().Find(*UUID::Parse(z.pois[0]))->name(), std::string("poi ") + kPoi1);
  auto seg1 = *b_.seg.segs().Find(*UUID::Parse(z.segs[0]));
  EXPECT_EQ(seg1.name(), std::string("seg ") + kSeg1);
  auto comp1 = *b_.compartment.compartments().Find(*UUID::Parse(z.compartments[0]));
  auto comp2 = *b_.compartment.compartments().Find(*UUID::Parse(z.compartments[1]));
  // Carries the old compartment identifier but is kept as it is, unlike the package key and the
  // source address checked below.
  EXPECT_EQ(comp1.segmentresultaddr(), std::string("seg/") + kComp1 + ".json");
  EXPECT_EQ(Text(seg1.compartmentmapid()), z.compartments[0]);
  EXPECT_EQ(Text(b_.seg.segs().Find(*UUID::Parse(z.segs[1]))->compartmentmapid()), kNil);
  auto link = b_.seg.seg_poi_relations().Records()[0];
  EXPECT_EQ(Text(link.segid()), z.segs[0]);
  EXPECT_EQ(Text(link.poiid()), z.pois[0]);
  ASSERT_EQ(z.data.segsets().segsets_size(), 1);
  // A segment reference nested inside a set is translated to the same new identifier as the one in
  // SegIds.
  EXPECT_EQ(Text(z.data.segsets().segsets(0).segids().uuids(0)), z.segs[0]);
  auto controller = *b_.zone.compartment_data_controllers().Find(*UUID::Parse(z.controller));
  ASSERT_EQ(controller.compartmentmapids().uuids_size(), 2);
  EXPECT_EQ(Text(controller.compartmentmapids().uuids(0)), z.compartments[0]);
  EXPECT_EQ(Text(controller.compartmentmapids().uuids(1)), z.compartments[1]);
  // The file holds the track once for each compartment. The second occurrence must lead to the
  // record already made, so both compartments name it.
  ASSERT_EQ(b_.compartment.tracks().size(), 1u) << "the shared track is made once";
  EXPECT_EQ(Text(comp2.track_id()), z.track);
  auto track = b_.compartment.tracks().Records()[0];
  EXPECT_EQ(Text(track.id()), z.track);
  EXPECT_EQ(Text(track.nextversion()), kNil);
  // Found by the new information identifier, just as the seeded one was found by kInfo.
  auto verification = *b_.zone.zone_verifications().Find(*UUID::Parse(Text(z.info.id())));
  EXPECT_EQ(Text(verification.zone_data_id()), Text(z.data.id()));
  EXPECT_EQ(verification.source_hostname(), "robot-7");

  // The objects are copied to keys carrying the new identifiers, which the
  // records name; the sources stay.
  using cli::customer::kDenseMapBucket;
  using cli::customer::kRawMapBucket;
  EXPECT_EQ(track.trackfileaddr(), "tracks/" + z.compartments[0] + "/track.bin");
  EXPECT_EQ(Object(kDenseMapBucket, track.trackfileaddr()), "track bytes");
  EXPECT_EQ(comp2.compartmentpkgkey(), "pkg/" + z.compartments[1] + "/pkg.zip");
  EXPECT_EQ(Object(kDenseMapBucket, comp2.compartmentpkgkey()), std::string("package of ") + kComp2);
  EXPECT_EQ(comp2.mapsourcefileaddr(), "raw/" + z.compartments[1] + ".bag");
  EXPECT_EQ(Object(kRawMapBucket, comp2.mapsourcefileaddr()), std::string("bag of ") + kComp2);
  // The source key still gives the original bytes, so the object was copied and not moved.
  EXPECT_EQ(Object(kRawMapBucket, std::string("raw/") + kComp2 + ".bag"), std::string("bag of ") + kComp2);
  EXPECT_EQ(Object(kDenseMapBucket, "tracks/" + std::string(kComp1) + "/track.bin"), "track bytes");
  EXPECT_EQ(Snapshot(a_), before) << "the source is untouched";

  // The same file again: a second set, sharing no identifier with the first.
  r = Run(ImportArgs("zone.json", 1));
  // Nothing in the first set stands in the way, because the identifiers are made anew in each run.
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(b_.zone.zone_data().size(), 2u);
  std::set<std::string> both = IdsIn(b_);
  // Twice 12: an identifier used in both sets would lower the count.
  EXPECT_EQ(both.size(), 24u);
  std::string second;
  // Table order says nothing about age, so the second version is found as the one that is not the
  // first.
  for (const auto& d : b_.zone.zone_data().Records())
    if (Text(d.id()) != Text(z.data.id())) second = Text(d.id());
  Imported z2 = ImportedZone(b_, second);
  EXPECT_EQ(r.out, ImportLines("zone.json", z2));
  EXPECT_EQ(z2.info.name(), "Lobby <east>") << "no --rename keeps the file's name";
  EXPECT_EQ(Object(kRawMapBucket, "raw/" + z2.compartments[1] + ".bag"), std::string("bag of ") + kComp2);
  EXPECT_EQ(b_.compartment.tracks().size(), 2u);
}

// An import stops at its first failure and leaves what it has made. The first run fails at a
// refused create in b_, the second at an object copy that finds no source.
TEST_F(ZoneTransfers, ImportFileStopsAtAFailedCreateOrCopy) {
  SeedZone(a_);
  SeedObjects();
  // The second compartment's source file is one the store does not hold.
  mtm::CompartmentData comp2 = *a_.compartment.compartments().Find(*UUID::Parse(kComp2));
  // The key still carries the compartment's identifier, so the import tries to copy it. A key
  // without the identifier would be kept and not copied.
  comp2.set_mapsourcefileaddr("raw/" + std::string(kComp2) + "-lost.bag");
  ASSERT_TRUE(a_.compartment.compartments().Put(comp2).ok());
  UseStore();
  ASSERT_EQ(sb_.Run({"customer", "map", "export", "-z", kData, "-o", "zone.json"}).status, 0);
  b_.seg.FailNthCall("CreateSeg", 2, Fault{grpc::StatusCode::UNAVAILABLE, "seg store down"});
  ToolResult r = Run(ImportArgs("zone.json", 2));
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(b_.poi.pois().size(), 2u);
  ASSERT_EQ(b_.seg.segs().size(), 1u);
  std::vector<std::string> pois;
  for (const auto& p : b_.poi.pois().Records()) pois.push_back(Text(p.id()));
  // The POIs have random identifiers, so the table may list them in another order than they were
  // created. The name tells which one came from kPoi1 and was printed first.
  if (b_.poi.pois().Records()[0].name() != std::string("poi ") + kPoi1) std::swap(pois[0], pois[1]);
  EXPECT_EQ(r.out, "reading export file: zone.json\ncreating pois...\n  poi: " + pois[0] + "\n  poi: " + pois[1] +
                       "\ncreating segs...\n  seg: " + Text(b_.seg.segs().Records()[0].id()) + "\n");
  EXPECT_EQ(r.err, "rpc error: code = Unavailable desc = seg store down\n");
  // Two POIs and the first segment; the creates for links, layouts and the later kinds were not
  // reached.
  EXPECT_EQ(b_.Records(), 3u);

  // The lost source file stops the import at its copy, after the package
  // copy before it; what was made stays. (Environment 3 is the source's
  // own.)
  r = Run(ImportArgs("zone.json", 3));
  EXPECT_EQ(r.status, 2);
  // Ends just before the new identifier, which is random and has to be cut out of the output.
  const std::string pkgCopy = "  s3 copy: pkg/" + std::string(kComp2) + "/pkg.zip -> pkg/";
  size_t at = r.out.find(pkgCopy);
  ASSERT_NE(at, std::string::npos) << r.out;
  // A UUID in text form is 36 characters long.
  std::string fresh = r.out.substr(at + pkgCopy.size(), 36);
  // The package copy is the last line printed, so the failing copy writes no line of its own to
  // standard output.
  EXPECT_EQ(r.out.substr(at), pkgCopy + fresh + "/pkg.zip\n");
  EXPECT_EQ(r.err.rfind("copy compartment source s3: s3 copy raw/" + std::string(kComp2) + "-lost.bag -> raw/" + fresh +
                            "-lost.bag: head object failed: ",
                        0),
            0u)
      << r.err;
  // The two seeded compartments and the one made before the failure. The second was not created,
  // since its objects are copied first.
  EXPECT_EQ(a_.compartment.compartments().size(), 3u) << "the first compartment was made";
  EXPECT_EQ(a_.zone.zone_data().size(), 1u);
  // The copied package stays in the store although its compartment record was not made.
  EXPECT_EQ(Object(cli::customer::kDenseMapBucket, "pkg/" + fresh + "/pkg.zip"), std::string("package of ") + kComp2);
}

// A zone version and its information record, built by hand.
cli::customer::ZoneRecords BareRecords() {
  // The smallest content that can be imported: the version and the information record name each
  // other, and there are no lists, no controller and no verification. Tests add the one thing they
  // need.
  cli::customer::ZoneRecords r;
  *r.zone_data.mutable_id() = Id(kData);
  *r.zone_data.mutable_zonenativeid() = Id(kInfo);
  *r.zone_info.mutable_id() = Id(kInfo);
  r.zone_info.set_name("hall");
  return r;
}

// Goes through the tool's own builder and writer, so a faulty record reaches the import in a file
// that is otherwise well-formed. It returns void because the ASSERT macros require it.
void WriteRecords(const std::string& path, const cli::customer::ZoneRecords& r) {
  auto f = cli::customer::buildExportFile(0, r, 0);
  ASSERT_TRUE(f.ok()) << f.error().message();
  ASSERT_FALSE(cli::customer::writeExportFile(*f, path));
}

// The file is checked as a whole before anything is created, unlike the failures above that leave
// records behind. Each case spoils the bare records in one way, and the message names the place by
// kind and index.
TEST_F(ZoneTransfers, ImportFileRefusesAFaultyFileBeforeTheFirstCreate) {
  auto short15 = [] {
    utils::UUID id;
    // A UUID is 16 bytes long, so this is one byte short. It can be set in a record but has no
    // valid text form.
    id.set_uuid(std::string(15, '\x01'));
    return id;
  };
  struct Case {
    std::function<void(cli::customer::ZoneRecords&)> spoil;
    std::string err;
  } cases[] = {
      {[](auto& r) {
         // The identifiers are kPoi1, kPoi2, kPoi1, so entry 2 repeats entry 0. The entry in
         // between shows that the check is not limited to neighbours.
         for (int i = 0; i < 3; ++i) *r.pois.emplace_back().mutable_id() = Id(i == 1 ? kPoi2 : kPoi1);
       },
       std::string("check export file: poi[2] has the identifier ") + kPoi1 + " of poi[0]"},
      {[&](auto& r) { *r.segs.emplace_back().mutable_compartmentmapid() = short15(); },
       "check export file: seg[0].CompartmentMapId: invalid UUID (got 15 bytes)"},
      {[&](auto& r) { *r.zone_data.mutable_segsets()->add_segsets()->mutable_segids()->add_uuids() = short15(); },
       "check export file: zone_data.SegSets.SegSets[0].SegIds.uuids[0]: invalid UUID (got 15 bytes)"},
      {[](auto& r) { r.compartments.emplace_back().set_compartmentpkgkey("pkg/x"); },
       "check export file: compartment_data[0] has no identifier"},
      {[](auto& r) {
         for (int i = 0; i < 2; ++i) *r.compartments.emplace_back().mutable_id() = Id(kComp2);
       },
       std::string("check export file: compartment_data[1] has the identifier ") + kComp2 + " of compartment_data[0]"},
      {[](auto& r) { r.zone_info.clear_id(); }, "check export file: zone_info has no identifier"},
  };
  for (const auto& c : cases) {
    // Fresh records for each case, so that one fault does not carry over to the next.
    cli::customer::ZoneRecords r = BareRecords();
    c.spoil(r);
    WriteRecords(sb_.dir + "/bad.json", r);
    ToolResult res = Run(ImportArgs("bad.json", 1));
    EXPECT_EQ(res.status, 2) << c.err;
    EXPECT_EQ(res.out, "reading export file: bad.json\n");
    EXPECT_EQ(res.err, c.err + "\n");
  }
  EXPECT_EQ(b_.Records(), 0u) << "nothing is created";
  EXPECT_EQ(b_.poi.log().Calls().size() + b_.zone.log().Calls().size() + b_.compartment.log().Calls().size(), 0u);
}

// An export file that is no regular file or is over the bound is refused at
// once, naming the file: a FIFO used to block in the open, and /dev/zero, a
// link to it and a sparse 2 GiB file ended in an abort with 2 GiB resident.
// Each run ends within 10 s holding little memory, under an address-space
// limit that a read of the whole would break.
TEST_F(ZoneTransfers, ImportFileRefusesWhatIsNoRegularFileOrTooLarge) {
  // Gives the paths of four unsuitable files. The size passed is the import's bound, 1 << 30 =
  // 1073741824 bytes, the number that appears in the message below.
  auto [fifo, zero_link, sparse, just_over] = MakeUnreadableFiles(sb_.dir, off_t{1} << 30);
  // Equal to the file bound, so reading a file of that size into memory could not succeed beside
  // the program itself. The refusal has to come before the content is read.
  sb_.address_space = std::size_t{1} << 30;
  const std::string too_large = ": larger than 1073741824 bytes";
  struct Case {
    std::string path, err;
  } cases[] = {
      {fifo, "read " + fifo + ": not a regular file"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {zero_link, "read " + zero_link + ": not a regular file"},
      {sb_.dir, "read " + sb_.dir + ": is a directory"},
      {sparse, "read " + sparse + too_large},
      {just_over, "read " + just_over + too_large},
  };
  for (const auto& c : cases) {
    // Run cannot pass a time limit, so the full command line is put together here and given to the
    // sandbox directly.
    std::vector<std::string> args{"customer", "map"};
    for (const auto& a : ImportArgs(c.path, 1)) args.push_back(a);
    ToolResult r = sb_.Run(args, "", 10);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "reading export file: " + c.path + "\n");
    EXPECT_EQ(r.err, "read export file: read file: " + c.err + "\n");
    // The figure is in KiB: 256 << 10 = 262144 KiB, which is 256 MiB.
    EXPECT_LT(r.peak_rss_kib, 256 << 10) << c.err;
  }
  EXPECT_EQ(b_.Records(), 0u) << "nothing is created";
}

TEST_F(ZoneTransfers, ImportFileClearsReferencesTheFileHoldsNoRecordFor) {
  // A version naming a controller and a compartment the file does not hold.
  cli::customer::ZoneRecords r = BareRecords();
  *r.zone_data.mutable_compartmentcontrollerid() = Id(kController);
  for (const char* c : {kComp1, kNil}) *r.zone_data.mutable_compartmentmapids()->add_uuids() = Id(c);
  WriteRecords(sb_.dir + "/a.json", r);
  // No UseStore came before, so the deployment has no object storage. A file without compartments
  // and tracks is imported without it.
  ToolResult res = Run(ImportArgs("a.json", 1));
  ASSERT_EQ(res.status, 0) << res.err;
  mtm::ZoneData data = b_.zone.zone_data().Records()[0];
  EXPECT_NE(res.out.find(std::string("creating zone data...\nwarning: compartment controller ") + kController +
                         " is not in the file (skipping)\nwarning: compartment map " + kComp1 +
                         " is not in the file (skipping)\n  zone_data: " + Text(data.id()) + "\n"),
            std::string::npos)
      << res.out;
  EXPECT_EQ(Text(data.compartmentcontrollerid()), kNil) << "stored absent";
  // The list was kComp1 and nil. The unknown compartment is dropped from it, while the nil entry
  // stays and causes no warning.
  ASSERT_EQ(data.compartmentmapids().uuids_size(), 1);
  EXPECT_EQ(Text(data.compartmentmapids().uuids(0)), kNil);
  EXPECT_EQ(b_.zone.zone_verifications().size(), 0u);
  // The file has no verification, so no step is announced and no record made.
  EXPECT_EQ(res.out.find("verification"), std::string::npos);

  // A compartment whose track the file does not hold, with a key that the
  // copy source must carry encoded to name that very object and not a
  // version of another (the tests' own S3 server keeps versions and decodes
  // the copy source whole, as the service does).
  const std::string key = "pkg/" + std::string(kComp1) + "/a b?versionId=v1&x=%41.zip";
  testing::s3::MiniS3 store;
  // The object that a copy source without encoding would name. Its different content makes such a
  // mix-up visible in the copied bytes.
  store.Put(std::string(cli::customer::kDenseMapBucket) + "/pkg/" + kComp1 + "/a b", "another object");
  store.Put(std::string(cli::customer::kDenseMapBucket) + "/" + key, "odd key");
  UseStore(store.endpoint(), store.ak(), store.sk());
  r = BareRecords();
  r.controller.emplace();
  *r.controller->mutable_id() = Id(kController);
  // The reference points into the vector and stays valid as no further compartment is added before
  // its last use.
  mtm::CompartmentData& comp = r.compartments.emplace_back();
  *comp.mutable_id() = Id(kComp1);
  *comp.mutable_track_id() = Id(kTrack);
  comp.set_compartmentpkgkey(key);
  comp.set_mapsourcefileaddr("raw/elsewhere.bag");  // carries no identifier: kept, not copied
  WriteRecords(sb_.dir + "/b.json", r);
  // Environment 3 is a_, which this test has not seeded, so the tables hold just what this import
  // makes.
  res = Run(ImportArgs("b.json", 3));
  ASSERT_EQ(res.status, 0) << res.err;
  ASSERT_EQ(a_.compartment.compartments().size(), 1u);
  mtm::CompartmentData made = a_.compartment.compartments().Records()[0];
  std::string fresh = Text(made.id());
  EXPECT_NE(res.out.find("creating compartment data and tracks...\nwarning: track " + std::string(kTrack) +
                         " of compartment " + kComp1 + " is not in the file (skipping)\n  s3 copy: " + key +
                         " -> pkg/" + fresh + "/a b?versionId=v1&x=%41.zip\n  compartment: " + fresh + "\n"),
            std::string::npos)
      << res.out;
  // The track is not in the file, so the reference is cleared instead of naming a record that a_
  // does not hold.
  EXPECT_EQ(Text(made.track_id()), kNil);
  EXPECT_EQ(made.mapsourcefileaddr(), "raw/elsewhere.bag");
  EXPECT_EQ(made.compartmentpkgkey(), "pkg/" + fresh + "/a b?versionId=v1&x=%41.zip");
  EXPECT_EQ(store.Data(std::string(cli::customer::kDenseMapBucket) + "/" + made.compartmentpkgkey()), "odd key");
  auto copies = store.Log("PUT", "");
  // One copy request: the package. The source address without an identifier caused none.
  ASSERT_EQ(copies.size(), 1u);
  // The space becomes %20, ? becomes %3F, = becomes %3D, & becomes %26 and % becomes %25, so %41
  // is sent as %2541. The slashes stay, as they separate the bucket and the parts of the key.
  EXPECT_EQ(copies[0].headers["x-amz-copy-source"],
            "/inner-dense3dmap/pkg/" + std::string(kComp1) + "/a%20b%3FversionId%3Dv1%26x%3D%2541.zip");
  EXPECT_EQ(a_.compartment.tracks().size(), 0u);
  // The hand-built version names no controller, but the records include one. The stored version is
  // expected to name the controller made from it.
  EXPECT_EQ(Text(a_.zone.zone_data().Records()[0].compartmentcontrollerid()),
            Text(a_.zone.compartment_data_controllers().Records()[0].id()));
}

}  // namespace
}  // namespace tallowin::testing
