// `customer map import` through the built binary: the robot's database on
// the tests' MariaDB (an account of the test's own, its password in the
// secrets file), the map folder under a data root of the test's own, the
// objects in the tests' S3 server and the site-map records in the fakes of
// the four services on STAGING0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/mariadb.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"
#include "tools/platform/fakes/operate_edit_layout_server_fake.h"
#include "tools/platform/fakes/operate_poi_server_fake.h"
#include "tools/platform/fakes/operate_seg_server_fake.h"
#include "tools/platform/fakes/operate_zone_server_fake.h"

namespace tallowin::testing {
namespace {

namespace mtm = ::manage_task_map;
using orm::Value;
using platform::fakes::Fault;
using s3::MiniS3;
using s3::Pattern;
using s3::RandomHex;
using s3::WriteAll;

// The identifiers are in lower-case hyphenated form because the tests compare them as plain text
// with what Text() returns. kMap serves as the row's uuid, the folder name, the -m argument and
// the expected id of the zone data, so these must change together.
const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
const char kMap[] = "a1b2c3d4-0000-4000-8000-00000000000a";
// Keys in store_.Objects() start with the bucket name and a slash. Put before an address from a
// zone record, this gives the lookup key, so it has to agree with the bucket named in s3.json.
const char kBucket[] = "bucket-task-map/";

std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }

// SetUp prepares all but the table. A test calls OlderTable, then Row, then Import, and reads the
// outcome from the fakes, store_ and admin_. Import gives no environment, so records reaching the
// fakes also show that the command goes to STAGING0 by itself.
class RobotMapImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(admin_.ok());
    // MariaDB accounts belong to the whole server and not to one database, so a random name keeps
    // this one from clashing with that of another run.
    user_ = "robot_" + RandomHex(8);
    password_ = "pw-" + RandomHex(16);
    ASSERT_FALSE(admin_.AddAccount(user_, password_));
    for (grpc::Service* s : std::vector<grpc::Service*>{&zones_, &pois_, &segs_, &edits_}) server_->Register(s);
    server_->Start();
    folder_ = sb_.dir + "/resource/map/" + kMap + "/";
    std::filesystem::create_directories(folder_);
    WriteAll(folder_ + "map.pgm", pgm_ = Pattern(3000, 1));
    WriteAll(folder_ + "map.pcd", pcd_ = Pattern(5000, 2));
    // The foreign image name and the CRLF ending would both change if the import rewrote the file,
    // so the later byte comparison would notice it.
    WriteAll(folder_ + "map.yaml", yaml_ = "image: elsewhere.pgm\r\nresolution: 0.05\n");
    // The values are pasted into the JSON without escaping, so the keys and the endpoint must
    // contain no quote or backslash.
    WriteAll(sb_.dir + "/s3.json", R"({"AccessKey":")" + store_.ak() + R"(","SecretKey":")" + store_.sk() +
                                       R"(","Endpoint":")" + store_.endpoint() +
                                       R"(","Bucket":"bucket-task-map","DisableSSL":true})");
    // The password is written here alone. The deployment names the socket, the database and the
    // user, and points to this file for the rest.
    WriteAll(sb_.dir + "/secrets.yaml", "robot_db:\n  password: \"" + password_ + "\"\n");
    ::chmod((sb_.dir + "/secrets.yaml").c_str(), 0600);
    // Only STAGING0 reaches the fakes.
    std::string y = "ca_bundle: " + TestPki().ca_cert_path + "\nsecrets_file: " + sb_.dir + "/secrets.yaml\n";
    y += "environments:\n";
    // The other environments get port 1 on the loopback address, so a call sent to the wrong one
    // fails instead of passing unnoticed. The server has to be started before this, because its
    // target() goes into the text.
    for (const char* e : {"STAGING0", "STAGING1", "TESTING", "QA"}) {
      y += std::string("  ") + e +
           ":\n    customer_endpoint: " + (std::string(e) == "STAGING0" ? server_->target() : "127.0.0.1:1") + "\n";
    }
    y += "robot:\n  data_root: " + sb_.dir + "/resource\nobject_storage:\n  config_file: " + sb_.dir + "/s3.json\n";
    y +=
        "robot_db:\n  unix_socket: " + MariaDBSocket() + "\n  database: " + admin_.name() + "\n  user: " + user_ + "\n";
    sb_.WriteDeployment(y);
  }
  // The table as an older robot software made it: fewer columns, deleted
  // nullable, the JSON columns plain text (so they may hold what is not JSON).
  void OlderTable() {
    // The table has 20 columns here and 25 after an import, as the first test checks. The uuid has
    // no unique key, which lets a test insert a deleted and a live row for the same map.
    ASSERT_FALSE(admin_.db().Exec(
        "CREATE TABLE work_map (id int AUTO_INCREMENT PRIMARY KEY, deleted bigint NULL, uuid varchar(36), "
        "name varchar(255), building varchar(255), floor varchar(255), zones longtext, segmentation longtext, "
        "edit_layouts longtext, robot_id varchar(255), pbstream_addr varchar(255), pre_map_id varchar(255), "
        "resolution double, rotation double, origin varchar(255), occupied_thresh double, "
        "free_thresh double, import_pkg varchar(255), original_addr varchar(255), inuse_addr varchar(255))"));
  }
  // The addresses are deliberately unlike each other, 'old-o' and 'old-i'. A record whose two
  // addresses are equal and lead to an object therefore took them from the new upload and not from
  // the row.
  void Row(Value deleted, const std::string& zones, const std::string& seg, const std::string& layouts) {
    ASSERT_FALSE(admin_.db().Exec(
        "INSERT INTO work_map (uuid, deleted, name, building, floor, zones, segmentation, edit_layouts, resolution, "
        "rotation, origin, occupied_thresh, free_thresh, import_pkg, original_addr, inuse_addr) VALUES "
        "(?, ?, '一楼', 'B1', '1F', ?, ?, ?, 0.05, 1.25, '[-1.5,2,0]', 0.65, 0.196, 'pkg.zip', 'old-o', 'old-i')",
        {Value(kMap), deleted, Value(zones), Value(seg), Value(layouts)}));
  }
  // The password check uses EXPECT so that the result is still returned. It covers both output
  // streams of each run, failing ones included.
  ToolResult Import() {
    ToolResult r = sb_.Run({"customer", "map", "import", "-m", kMap, "-c", kCustomer});
    EXPECT_EQ(r.err.find(password_), std::string::npos) << "the password was shown";
    EXPECT_EQ(r.out.find(password_), std::string::npos) << "the password was shown";
    return r;
  }
  // Adds up the records held by the four fakes. The zone service holds two kinds, so five sizes
  // are summed, and 0 means that no service has kept a record.
  size_t Created() {
    return pois_.pois().size() + segs_.segs().size() + edits_.edit_layouts().size() + zones_.zone_data().size() +
           zones_.zone_infos().size();
  }
  // The message may be just the beginning of the logged one, so callers can leave out a tail such
  // as the system's error text. By the same rule "try count: 1" would also match "try count: 10".
  static bool Logged(const ToolResult& r, const std::string& level, const std::string& message) {
    return r.err.find("[" + level + "] " + message) != std::string::npos;
  }

  TestDatabase admin_;
  platform::fakes::OperateZoneServerFake zones_;
  platform::fakes::OperatePoiServerFake pois_;
  platform::fakes::OperateSegServerFake segs_;
  platform::fakes::OperateEditLayoutServerFake edits_;
  // Declared after the fakes and so destroyed before them. A gRPC server keeps pointers to its
  // registered services, which must outlive it.
  std::unique_ptr<TestGrpcServer> server_ = std::make_unique<TestGrpcServer>(true, &TestPki());
  MiniS3 store_;
  Sandbox sb_;
  std::string user_, password_, folder_, pgm_, pcd_, yaml_;
};

TEST_F(RobotMapImport, AnOlderRowBecomesTheSiteRecordsOfStaging0) {
  OlderTable();
  // Its lists are empty, so if the import took this row the counts of points, segments and layouts
  // below would be 0.
  Row(Value(int64_t{1}), "[]", "{}", "[]");  // a deleted copy of the map comes first
  // A missing deleted value counts as not deleted. Names are matched by case: "Guard" ends as bs
  // while "guard" gives guard. The second point has no desc_type and gets virtual_wall, and the
  // layout type "nothing" becomes erase.
  Row(Value(), R"([{"id":"bs-1","type":"Guard","desc_type":"central","name":"dock"},{"type":"guard"}])",
      R"({"polygon":[{"name":"hall","rectangle":[{"X":1,"Y":2}],"disinfectant_mgL":250,"HAIC_level":2}]})",
      R"([{"type":"liftArea","desc_type":"virtualWall","radius":1.5},{"type":"nothing"}])");
  ToolResult r = Import();
  ASSERT_EQ(r.status, 0) << r.err;

  // DATABASE() limits the count to this test's schema, since information_schema lists tables of
  // other schemas too.
  auto columns = admin_.db().Query(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'work_map'");
  ASSERT_TRUE(columns.ok());
  EXPECT_EQ((*columns)[0][0].int_value(), 25);

  auto poiReqs = pois_.log().Requests<mtm::CreatePoiReq>("CreatePoi");
  ASSERT_EQ(poiReqs.size(), 2u);
  EXPECT_EQ(poiReqs[0].payload().type(), mtm::bs);  // "Guard" names no type
  EXPECT_EQ(poiReqs[0].payload().desc_type(), mtm::central);
  EXPECT_EQ(poiReqs[0].payload().bs_id(), "bs-1");
  EXPECT_EQ(poiReqs[1].payload().type(), mtm::guard);
  EXPECT_EQ(poiReqs[1].payload().desc_type(), mtm::virtual_wall);
  auto segReqs = segs_.log().Requests<mtm::CreateSegReq>("CreateSeg");
  ASSERT_EQ(segReqs.size(), 1u);
  EXPECT_EQ(segReqs[0].payload().disinfectantmgl(), 250);
  auto editReqs = edits_.log().Requests<mtm::CreateEditLayoutReq>("CreateEditLayout");
  ASSERT_EQ(editReqs.size(), 2u);
  EXPECT_EQ(editReqs[0].payload().type(), mtm::liftArea);
  EXPECT_EQ(editReqs[1].payload().type(), mtm::erase);

  ASSERT_EQ(zones_.zone_data().size(), 1u);
  ASSERT_EQ(zones_.zone_infos().size(), 1u);
  mtm::ZoneData data = zones_.zone_data().Records()[0];
  mtm::ZoneInfo info = zones_.zone_infos().Records()[0];
  // The zone data takes over the map's id, while the zone info has an id of its own that the data
  // refers to through zonenativeid.
  EXPECT_EQ(Text(data.id()), kMap);
  EXPECT_EQ(Text(data.zonenativeid()), Text(info.id()));
  EXPECT_EQ(Text(data.customerid()), kCustomer);
  EXPECT_EQ(Text(info.customerid()), kCustomer);
  EXPECT_TRUE(data.has_createdat());
  // The expected ids are read from the create requests, so the comparison ties the zone data to
  // the points actually sent without knowing their ids beforehand.
  std::vector<std::string> poiIds, stored;
  for (const auto& id : data.poiids().uuids()) poiIds.push_back(Text(id));
  for (const auto& p : poiReqs) stored.push_back(Text(p.payload().id()));
  EXPECT_EQ(poiIds, stored);  // in the order of the legacy list
  EXPECT_EQ(data.segids().uuids_size(), 1);
  EXPECT_EQ(data.editlayoutids().uuids_size(), 2);
  EXPECT_EQ(info.name(), "一楼");
  EXPECT_EQ(info.building(), "B1");
  EXPECT_EQ(info.floor(), "1F");
  EXPECT_EQ(info.origin(), "[-1.5,2,0]");
  // The column is a double and the record's field a float, so the literals need the f suffix:
  // 0.05f and 0.05 are different values when compared.
  EXPECT_EQ(info.resolution(), 0.05f);
  EXPECT_EQ(info.rotation(), 1.25f);
  EXPECT_EQ(info.occupiedthresh(), 0.65f);
  EXPECT_EQ(info.freethresh(), 0.196f);
  EXPECT_EQ(info.importpkg(), "pkg.zip");
  // Neither the row nor the folder has a pbstream.
  EXPECT_TRUE(info.pbstreamaddr().empty());
  auto objects = store_.Objects();
  // Three objects serve four addresses, because the original and the in-use address share the pgm.
  // The size is checked first, as operator[] would add an entry for an absent key.
  EXPECT_EQ(objects.size(), 3u);
  EXPECT_EQ(info.originaladdr(), info.inuseaddr());
  EXPECT_EQ(objects[kBucket + info.originaladdr()], pgm_);
  EXPECT_EQ(objects[kBucket + info.pcdfileaddr()], pcd_);
  EXPECT_EQ(objects[kBucket + info.mapyamladdr()], yaml_);  // stored as it is on the robot
  EXPECT_EQ(s3::ReadAll(folder_ + "map.yaml"), yaml_);
  EXPECT_TRUE(Logged(r, "INFO", "pcd_key is " + info.pcdfileaddr())) << r.err;
  EXPECT_TRUE(Logged(r, "INFO", "yml_key is " + info.mapyamladdr())) << r.err;
}

TEST_F(RobotMapImport, NothingIsCreatedForAMissingRowBadJsonOrAMissingFile) {
  OlderTable();
  // The first row is deleted and counts as missing. The third has a segmentation that is valid
  // JSON but a list where an object is expected. The fourth has a point to create, so it shows
  // that the files are checked before any record is made.
  struct Case {
    Value deleted;
    std::string zones, seg;
    const char* remove;  // a file taken away, or nullptr
    // The beginning of the expected error; when empty, the log is not checked for that case.
    std::string logged;
  } cases[] = {
      {Value(int64_t{1}), "[]", "{}", nullptr, ""},
      {Value(int64_t{0}), "[{", "{}", nullptr, std::string("json unmarshal fail,err is ")},
      {Value(int64_t{0}), "[]", "[]", nullptr, std::string("json unmarshal fail,err is ")},
      {Value(int64_t{0}), R"([{"type":"bs"}])", "{}", "map.pcd", "[SyncCloudMap] get map.pcd fail,err is open "},
  };
  for (const auto& c : cases) {
    // With no unique key on uuid, the row of the previous case would otherwise stay and could be
    // the one found.
    ASSERT_FALSE(admin_.db().Exec("DELETE FROM work_map"));
    Row(c.deleted, c.zones, c.seg, "[]");
    // The file is not put back, so a case that removes one has to come last. The run after the
    // loop also goes without map.pcd and still reports the missing row.
    if (c.remove != nullptr) std::filesystem::remove(folder_ + c.remove);
    ToolResult r = Import();
    EXPECT_EQ(r.status, 2) << c.zones;
    if (!c.logged.empty()) EXPECT_TRUE(Logged(r, "ERROR", c.logged)) << r.err;
    EXPECT_EQ(Created(), 0u) << c.zones;
    // The log is empty, so not even a failed request reached the storage.
    EXPECT_TRUE(store_.Log().empty()) << c.zones;
  }
  ASSERT_FALSE(admin_.db().Exec("DELETE FROM work_map"));
  ToolResult none = Import();
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find(std::string("map ") + kMap + ": no such map in work_map"), std::string::npos) << none.err;
}

TEST_F(RobotMapImport, RegistrationIsRetriedWithoutDuplicates) {
  OlderTable();
  Row(Value(), "[]", "{}", "[]");
  // The fault hits the second step of the registration, when the zone data already exists. The
  // retry must go on from there.
  zones_.FailNthCall("CreateZoneInfo", 1, Fault{grpc::StatusCode::UNAVAILABLE, "zone store down"});
  ToolResult r = Import();
  ASSERT_EQ(r.status, 0) << r.err;
  // One CreateZoneData call means that the retry did not repeat the step that had succeeded. The
  // equal ids below show that the zone info keeps its id between attempts.
  EXPECT_EQ(zones_.CallCount("CreateZoneData"), 1);
  auto infos = zones_.log().Requests<mtm::CreateZoneInfoReq>("CreateZoneInfo");
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Text(infos[0].payload().id()), Text(infos[1].payload().id()));
  EXPECT_EQ(zones_.zone_data().size(), 1u);
  EXPECT_EQ(zones_.zone_infos().size(), 1u);
  EXPECT_TRUE(Logged(r, "ERROR", "[uploadRobotMap]upload work map fail,err is rpc error: code = Unavailable"));
  EXPECT_TRUE(Logged(r, "INFO", "upload map failed, try count: 0"));
  EXPECT_TRUE(zones_.zone_data().Records()[0].segids().uuids().empty());

  // Refused five times: five numbered lines, and the import fails.
  zones_.zone_data().Clear();
  zones_.zone_infos().Clear();
  // Unlike FailNthCall, this fault holds for all five attempts. The zone data is created first, so
  // no zone info may appear.
  zones_.log().SetFault("CreateZoneData", Fault{grpc::StatusCode::UNAVAILABLE, "down"});
  ToolResult refused = Import();
  EXPECT_EQ(refused.status, 2);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Logged(refused, "INFO", "upload map failed, try count: " + std::to_string(i))) << i;
  }
  // Attempts are numbered from 0, so five of them end with count 4.
  EXPECT_FALSE(Logged(refused, "INFO", "upload map failed, try count: 5"));
  EXPECT_EQ(zones_.zone_infos().size(), 0u);
}

}  // namespace
}  // namespace tallowin::testing
