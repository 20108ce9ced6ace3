// The customer command group through the built binary, against the
// platform's map and zone record services on one TLS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/operate_map_server_fake.h"
#include "tools/platform/fakes/operate_zone_server_fake.h"

namespace tallowin::testing {
namespace {

namespace mtm = ::manage_task_map;
using platform::fakes::Fault;

// The identifiers are in the 36-character lower-case form that Text() returns, so tests can
// compare them as plain strings and splice them into expected tables.
const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
const char kMapA[] = "a0000000-0000-4000-8000-00000000000a";
const char kMapB[] = "b0000000-0000-4000-8000-00000000000b";
const char kZone1[] = "10000000-0000-4000-8000-000000000001";
const char kZone2[] = "20000000-0000-4000-8000-000000000002";
const char kZone3[] = "30000000-0000-4000-8000-000000000003";
const char kInfo[] = "1f000000-0000-4000-8000-0000000000f1";
const char kData[] = "d0000000-0000-4000-8000-0000000000d1";
// A next version of kNil marks a map or zone version as the current one; kDeleted in the same
// field marks it as deleted. Another identifier there names the version that replaced it.
const char kNil[] = "00000000-0000-0000-0000-000000000000";
const char kDeleted[] = "ffffffff-ffff-ffff-ffff-ffffffffffff";
// 1766300000 seconds is 2025-12-21 06:53:20 UTC, and Clock() adds 123456000 nanoseconds, which
// gives the .123456 in kClockText. The number and the text must change together.
const int64_t kClock = 1766300000;
const char kClockText[] = "2025-12-21 06:53:20.123456 +0000 UTC";

// The parse result is dereferenced without a check, so the text has to be a valid identifier. Bad
// ones are passed only as command arguments.
utils::UUID Id(const std::string& text) { return FromUUID(*UUID::Parse(text)); }
std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }
// The offset tells records apart in printed tables: Clock(60) shows as 06:54:20 where Clock()
// shows as 06:53:20.
google::protobuf::Timestamp Clock(int64_t plus = 0) {
  google::protobuf::Timestamp t;
  t.set_seconds(kClock + plus);
  t.set_nanos(123456000);
  return t;
}

// Runs the binary as a child process against fakes that live in the test process, so a test can
// seed the stores, run a command, and then read both the stores and the request log. GoogleTest
// builds a new fixture for each test, so stores, logs and call counts start afresh.
class CustomerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TestGrpcServer>(true, &TestPki());
    // Services are registered before Start because gRPC takes them while the server is being
    // built. The deployment file comes after Start, since it needs the server's target, and it
    // also names the CA certificate that the client checks the server against.
    server_->Register(&maps_);
    server_->Register(&zones_);
    server_->Start();
    sb_.WriteDeployment(Sandbox::DeploymentFor(server_->target(), TestPki().ca_cert_path));
    sb_.WriteEnvYaml("TESTING");
  }

  // Puts "customer" in front, so callers pass only what follows the group name. Tests that use
  // their own Sandbox bypass this helper and spell the group out.
  ToolResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> full{"customer"};
    full.insert(full.end(), args.begin(), args.end());
    return sb_.Run(full);
  }
  // Compares the whole of standard output, so tables must match to the last space. Standard error
  // is shown only when the status is wrong. Pass at least two arguments, because the failure
  // message reads args[0] and args[1].
  void Expect(const std::vector<std::string>& args, const std::string& out) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out) << args[0] << " " << args[1];
  }
  // Runs, expecting the abnormal end with exactly this text on standard error.
  void ExpectFailure(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    // Output printed before the failure counts too: a handler that announces itself first leaves
    // that line on standard output even though it ends with status 2.
    EXPECT_EQ(r.out, out);
    // Callers give the error without its final newline. The comparison is exact, so a usage text
    // after the error would fail it.
    EXPECT_EQ(r.err, err + "\n");
  }
  // Sums the requests both fakes logged. Seeding writes straight to the stores and adds nothing
  // here, so zero after a command means that no request reached either service.
  int Calls() { return static_cast<int>(maps_.log().Calls().size() + zones_.log().Calls().size()); }
  // The bare method names the map service received, in order.
  std::vector<std::string> MapMethods() {
    std::vector<std::string> out;
    // A logged method is a path such as /package.Service/ListMap, and the part after the last
    // slash is kept. Without a slash, rfind gives npos, npos + 1 wraps to 0 and the whole name
    // stays.
    for (const auto& c : maps_.log().Calls()) out.push_back(c.method.substr(c.method.rfind('/') + 1));
    return out;
  }

  // Puts the record in the store under a fixed identifier. Seeding the same identifier again
  // replaces the record, which the delete tests use to make a deleted map current again. The
  // default next version makes the map current.
  void SeedMap(const char* id, const std::string& name, const char* next = kNil) {
    mtm::MapData m;
    *m.mutable_id() = Id(id);
    m.set_name(name);
    *m.mutable_createdat() = Clock();
    *m.mutable_nextversion() = Id(next);
    *m.mutable_customerid() = Id(kCustomer);
    // ASSERT leaves only this helper, not the calling test, which goes on after a failed seed.
    ASSERT_TRUE(maps_.maps().Put(m).ok());
  }
  // A link; ended ones carry a time.
  std::string SeedLink(const char* map, const char* zone, bool ended = false) {
    // The link is stored without an identifier; the store assigns one and hands it back in stored,
    // which is why the helper returns it.
    mtm::MapZoneRelation l;
    *l.mutable_map_id() = Id(map);
    *l.mutable_zone_id() = Id(zone);
    if (ended) *l.mutable_deletedat() = Clock();
    mtm::MapZoneRelation stored;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(maps_.map_zone_relations().Put(l, &stored).ok());
    return Text(stored.id());
  }
  // The zones of the live links of a map, sorted.
  std::vector<std::string> LiveZones(const std::string& map) {
    std::vector<std::string> out;
    for (const auto& l : maps_.map_zone_relations().Records()) {
      // A link is live as long as it has no deletion time; the presence of the field decides, not
      // its value.
      if (Text(l.map_id()) == map && !l.has_deletedat()) out.push_back(Text(l.zone_id()));
    }
    // Sorting frees the comparisons from the order in which the store keeps its records. Expected
    // lists must therefore be in ascending order too.
    std::sort(out.begin(), out.end());
    return out;
  }
  void SeedZone() {
    // A zone is two records: the information record holds name, building, floor, rotation and
    // resolution, and the version record points to it through zonenativeid. Commands are given the
    // version's identifier, kData, and reach kInfo through that link.
    mtm::ZoneInfo info;
    *info.mutable_id() = Id(kInfo);
    info.set_name("一楼 lobby");
    info.set_building("B1");
    info.set_floor("1F");
    info.set_rotation(0.25f);
    info.set_resolution(0.05f);
    *info.mutable_createdat() = Clock();
    *info.mutable_customerid() = Id(kCustomer);
    ASSERT_TRUE(zones_.zone_infos().Put(info).ok());
    // The version is dated 60 seconds after the information record, so a table shows which of the
    // two creation times it printed.
    mtm::ZoneData data;
    *data.mutable_id() = Id(kData);
    *data.mutable_createdat() = Clock(60);
    *data.mutable_nextversion() = Id(kNil);
    *data.mutable_zonenativeid() = Id(kInfo);
    *data.mutable_customerid() = Id(kCustomer);
    ASSERT_TRUE(zones_.zone_data().Put(data).ok());
  }

  std::unique_ptr<TestGrpcServer> server_;
  // The server holds pointers to these fakes, so what the binary changes over the wire is visible
  // here at once, and what a test seeds is visible to the binary.
  platform::fakes::OperateMapServerFake maps_;
  platform::fakes::OperateZoneServerFake zones_;
  Sandbox sb_;
};

TEST_F(CustomerCommands, GroupsAlonePrintTheirHelp) {
  Sandbox bare;  // no settings at all: nothing may be read or dialled
  for (const auto& [args, first] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{{{"customer"}, "Manage the customer\n"},
                                                                     {{"customer", "map"}, "Manage map objects\n"},
                                                                     {{"customer", "zone"}, "Manage zone objects\n"}}) {
    ToolResult r = bare.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the opening line of the help is pinned, so adding a subcommand does not break the
    // check.
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_EQ(r.err, "");
  }
  // zone create only says so, with or without an environment.
  for (const Sandbox* box : {&bare, &sb_}) {
    ToolResult created = box->Run({"customer", "zone", "create"});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, "Creating a new zone object\n");
  }
  // Only sb_ is set up to reach this server, so the count speaks for the zone create run there;
  // the bare sandbox has no server to call.
  EXPECT_EQ(Calls(), 0);
  ToolResult r = bare.Run({"customer", "map", "--help"});
  for (const char* sub : {"copy-all-data", "export", "import-file", "list-zones-of-map", "upload-pbstream"}) {
    EXPECT_NE(r.out.find(sub), std::string::npos) << sub;
  }
}

TEST_F(CustomerCommands, TheParserChecksFlagsBeforeAnyHandler) {
  // The numeric cases sit at or beyond the edges of the 32-bit types: 2147483648 is one above the
  // largest int32 and -2147483649 one below the smallest. 4294967296, or 0x100000000, would turn
  // into a valid 0 if it were cut to 32 bits. 3.5e38 is above the largest float, about 3.4e38.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"map", "list-zones-of-map"}, R"(Error: required flag(s) "map-id" not set)"},
      {{"map", "create", "-n", "x"}, R"(Error: required flag(s) "customer-id", "zone-ids" not set)"},
      {{"map", "delete"}, R"(Error: required flag(s) "mapIds" not set)"},
      {{"zone", "read"}, R"(Error: required flag(s) "zoneId" not set)"},
      {{"map", "copy-all-data", "-z", kData},
       R"(Error: required flag(s) "customer-id", "sourceEnv", "targetEnv" not set)"},
      {{"map", "import-file", "-c", kCustomer}, R"(Error: required flag(s) "file" not set)"},
      {{"zone", "list", "-o", "x"},
       R"(Error: invalid argument "x" for "-o, --offset" flag: strconv.ParseInt: parsing "x": invalid syntax)"},
      // The 32-bit flags refuse what does not fit, as any bad value.
      {{"map", "list", "-o", "3000000000"},
       R"(Error: invalid argument "3000000000" for "-o, --offset" flag: strconv.ParseInt: parsing "3000000000": )"
       "value out of range"},
      {{"zone", "list", "-o", "4294967296"},
       R"(Error: invalid argument "4294967296" for "-o, --offset" flag: strconv.ParseInt: parsing "4294967296": )"
       "value out of range"},
      {{"zone", "list-data", "--offset=-2147483649"},
       R"(Error: invalid argument "-2147483649" for "-o, --offset" flag: strconv.ParseInt: parsing "-2147483649": )"
       "value out of range"},
      {{"map", "upload", "-m", kMapA, "-e", "2147483648"},
       R"(Error: invalid argument "2147483648" for "-e, --env" flag: strconv.ParseInt: parsing "2147483648": )"
       "value out of range"},
      {{"map", "export", "-z", kData, "--source-env", "0x100000000"},
       R"(Error: invalid argument "0x100000000" for "-s, --source-env" flag: strconv.ParseInt: parsing )"
       R"("0x100000000": value out of range)"},
      {{"map", "import-file", "-f", "x.json", "-c", kCustomer, "-t", "9999999999"},
       R"(Error: invalid argument "9999999999" for "-t, --target-env" flag: strconv.ParseInt: parsing "9999999999": )"
       "value out of range"},
      {{"map", "copy-all-data", "-z", kData, "-c", kCustomer, "-s", "4294967296", "-t", "0"},
       R"(Error: invalid argument "4294967296" for "-s, --sourceEnv" flag: strconv.ParseInt: parsing "4294967296": )"
       "value out of range"},
      {{"map", "copy-all-data", "-z", kData, "-c", kCustomer, "-s", "0", "--targetEnv", "2147483648"},
       R"(Error: invalid argument "2147483648" for "-t, --targetEnv" flag: strconv.ParseInt: parsing "2147483648": )"
       "value out of range"},
      {{"zone", "update", "-z", kData, "-r", "3.5e38"},
       R"(Error: invalid argument "3.5e38" for "-r, --rotation" flag: strconv.ParseFloat: parsing "3.5e38": )"
       "value out of range"},
      {{"zone", "update", "-z", kData, "--rotation=-1e39"},
       R"(Error: invalid argument "-1e39" for "-r, --rotation" flag: strconv.ParseFloat: parsing "-1e39": )"
       "value out of range"},
  };
  for (const auto& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    // Only the first line is the error. Required flags that are missing are named together in one
    // message, in alphabetical order here.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    // The usage follows; no handler ran, so nothing was printed.
    std::string usage = "\nUsage:\n  tallowin-cli customer " + c.args[0] + " " + c.args[1] + " [flags]\n";
    // The comparison starts at the newline that ends the error line, so "\nUsage:" means that the
    // usage follows directly, with no blank line between.
    EXPECT_EQ(r.err.substr(r.err.find('\n'), usage.size()), usage) << r.err;
    EXPECT_EQ(r.out, "") << c.args[1];
  }
  // These runs had a working deployment, so zero calls shows that the parser refused them and not
  // that a connection was lacking.
  EXPECT_EQ(Calls(), 0);
  // Help names the 32-bit kinds.
  for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"map", "list", "-h"}, "  -o, --offset int32   Set pagination offset\n"},
           {{"map", "copy-all-data", "-h"}, "  -s, --sourceEnv int32       env 0 or 1 or 2 or 3\n"},
           {{"zone", "update", "-h"}, "  -r, --rotation float32   zone rotation\n"},
       }) {
    ToolResult h = Run(args);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.out.find(line), std::string::npos) << h.out;
  }
  // --map-id alone is enough for update; it then does nothing, and needs no environment.
  Sandbox bare;
  ToolResult r = bare.Run({"customer", "map", "update", "--map-id", kMapA});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating a map object\n");
}

TEST_F(CustomerCommands, EnvironmentNumbersAreCheckedBeforeAnyConnection) {
  Sandbox bare;  // nothing to connect with
  // Valid environment numbers run from 0 to 3, so 4, 9 and -1 are refused. The first case has two
  // valid numbers that are equal, which gets its own message. Nothing here writes x.json, so the
  // last case also shows that the number is checked before the file is missed.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"map", "copy-all-data", "-z", kData, "-c", kCustomer, "--sourceEnv", "2", "--targetEnv", "2"},
       "source and target env cannot be same"},
      {{"map", "copy-all-data", "-z", kData, "-c", kCustomer, "--sourceEnv", "4", "--targetEnv", "0"},
       "invalid source env"},
      {{"map", "copy-all-data", "-z", kData, "-c", kCustomer, "--sourceEnv", "0", "--targetEnv", "9"},
       "invalid target env"},
      {{"map", "export", "-z", kData, "-s", "4"}, "invalid source env"},
      {{"map", "export", "-z", kData, "-s", "-1"}, "invalid source env"},
      {{"map", "import-file", "-f", "x.json", "-c", kCustomer, "-t", "4"}, "invalid target env"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"customer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = bare.Run(args);
    EXPECT_EQ(r.status, 2) << c.err;
    // A connection attempt from this sandbox would report "env setup" instead, so the exact text
    // proves the order. Unlike a parser error, no usage follows.
    EXPECT_EQ(r.err, c.err + "\n");
  }
}

TEST_F(CustomerCommands, MapListPrintsOnePageOfTwenty) {
  SeedMap(kMapA, "第一层 east");
  SeedMap(kMapB, "b", kMapA);
  // Widths count characters, not bytes or screen cells: "第一层 east" is 3 + 1 + 4 = 8 characters, so
  // "b" is padded to 8 and the rule has 8 + 2 = 10 dashes. On a terminal the wide characters may
  // make the row look out of line.
  std::string rows = std::string("| a0000000-0000-4000-8000-00000000000a | 第一层 east | ") + kClockText + " | " +
                     kNil + " | " + kCustomer + " |\n" + "| b0000000-0000-4000-8000-00000000000b | b        | " +
                     kClockText + " | " + kMapA + " | " + kCustomer + " |\n";
  const std::string rule =
      "+--------------------------------------+----------+--------------------------------------+"
      "--------------------------------------+--------------------------------------+\n";
  // The group flag -c may stand before the subcommand. Both maps fit on one page, so the footer
  // shows 1073741824, the offset printed when no further page follows.
  Expect(
      {"-c", kCustomer, "map", "list"},
      rule +
          "| #                                    | NAME     | CREATED AT                           | NEXT VERSION   "
          "                      | CUSTOMER ID                          |\n" +
          rule + rows + rule +
          "|                                      |          |                                      |           "
          "                           | NEXT OFFSET @1073741824              |\n" +
          rule);
  auto lists = maps_.log().Requests<mtm::ListMapReq>("ListMap");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_FALSE(lists[0].has_filter());  // whatever customer -c names
  EXPECT_EQ(lists[0].paging().offset(), 0);
  // The page size of 20 is sent by the client; the flags set only the offset.
  EXPECT_EQ(lists[0].paging().limit(), 20);
  EXPECT_FALSE(lists[0].has_order_by());
  EXPECT_FALSE(lists[0].has_fields());
}

TEST_F(CustomerCommands, ListingsPageThroughTheOffsetFlag) {
  // 25 maps make one full page of 20 and one of 5. The identifiers end in 00 to 24, so the number
  // in the last two places is also the map's position in the listing.
  for (int i = 0; i < 25; ++i) {
    // 34 fixed characters, two digits and the terminating zero fill the 37 bytes exactly, so i
    // must stay below 100.
    char id[37];
    std::snprintf(id, sizeof id, "a0000000-0000-4000-8000-0000000000%02d", i);
    SeedMap(id, "m");
  }
  ToolResult first = Run({"map", "list"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The footer of a full page gives the offset to pass next. Page one holds 00 to 19, so 20 is
  // both the next offset and the first row that must be absent.
  EXPECT_NE(first.out.find("| NEXT OFFSET @20 "), std::string::npos);
  EXPECT_NE(first.out.find("-000000000019 |"), std::string::npos);
  EXPECT_EQ(first.out.find("-000000000020 |"), std::string::npos);
  // Passing on the printed offset gives rows 20 to 24. With nothing left after them, the footer
  // changes to the end marker.
  ToolResult second = Run({"map", "list", "--offset", "20"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("-000000000024 |"), std::string::npos);
  EXPECT_EQ(second.out.find("-000000000019 |"), std::string::npos);
  EXPECT_NE(second.out.find("| NEXT OFFSET @1073741824 "), std::string::npos);
  auto lists = maps_.log().Requests<mtm::ListMapReq>("ListMap");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].paging().offset(), 20);
  EXPECT_EQ(lists[1].paging().limit(), 20);
}

TEST_F(CustomerCommands, ZoneListingsAndRead) {
  SeedZone();
  const std::string infoRule =
      "+--------------------------------------+----------+----------+-------+--------------------------------------+"
      "--------------------------------------+\n";
  // The information records are listed here, so the row carries kInfo and the earlier time,
  // 06:53:20. A command that takes a zone needs the identifier from list-data instead.
  Expect(
      {"zone", "list"},
      infoRule +
          "| #                                    | NAME     | BUILDING | FLOOR | CREATED AT                         "
          "  | CUSTOMER ID                          |\n" +
          infoRule + "| " + kInfo + " | 一楼 lobby | B1       | 1F    | " + kClockText + " | " + kCustomer + " |\n" +
          infoRule +
          "|                                      |          |          |       |                                    "
          "  | NEXT OFFSET @1073741824              |\n" +
          infoRule);

  // Six columns under a header of five: the sixth belongs to the footer.
  const std::string dataRule =
      "+--------------------------------------+--------------------------------------+--------------------------------"
      "------+--------------------------------------+--------------------------------------+-------------------------"
      "+\n";
  // The last column is 25 dashes wide because "NEXT OFFSET @1073741824" has 23 characters and a
  // space on each side. It stays blank in the header and in the rows.
  Expect({"zone", "list-data", "-o", "0"},
         dataRule +
             "| #                                    | CREATED AT                           | NEXT VERSION             "
             "            | ZONENATIVE ID                        | CUSTOMER ID                          |              "
             "           |\n" +
             dataRule + "| " + kData + " | 2025-12-21 06:54:20.123456 +0000 UTC | " + kNil + " | " + kInfo + " | " +
             kCustomer + " |                         |\n" + dataRule +
             "|                                      |                                      |                          "
             "            |                                      |                                      | NEXT OFFSET "
             "@1073741824 |\n" +
             dataRule);
  auto infos = zones_.log().Requests<mtm::ListZoneInfoReq>("ListZoneInfo");
  auto data = zones_.log().Requests<mtm::ListZoneDataReq>("ListZoneData");
  ASSERT_EQ(infos.size(), 1u);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_FALSE(infos[0].has_filter());
  EXPECT_FALSE(data[0].has_filter());
  EXPECT_EQ(infos[0].paging().limit(), 20);
  EXPECT_EQ(data[0].paging().limit(), 20);

  const std::string readRule =
      "+--------------------------------------+--------------------------------------+----------+----------+-------"
      "+--------------------------------------+--------------------------------------+-------------------------------"
      "-------+\n";
  // The row joins both records: name, building and floor come from the information record, while
  // the identifier, the creation time of 06:54:20 and the next version come from the version.
  Expect({"zone", "read", "--zoneId", kData},
         "Reading a zone object\n" + readRule +
             "| #                                    | CREATED AT                           | NAME     | BUILDING | "
             "FLOOR | NEXT VERSION                         | ZONENATIVE ID                        | CUSTOMER ID      "
             "                    |\n" +
             readRule + "| " + kData + " | 2025-12-21 06:54:20.123456 +0000 UTC | 一楼 lobby | B1       | 1F    | " +
             kNil + " | " + kInfo + " | " + kCustomer + " |\n" + readRule);
  auto readInfo = zones_.log().Requests<mtm::ReadZoneInfoByIdReq>("ReadZoneInfoById");
  ASSERT_EQ(readInfo.size(), 1u);
  // The command was given kData only, so kInfo in this request must have been taken from the
  // version's zonenativeid.
  EXPECT_EQ(Text(readInfo[0].id()), kInfo);
}

TEST_F(CustomerCommands, ZoneUpdateEditsTheInformationRecordInPlace) {
  SeedZone();
  // The cases run in order on one record, so each row expects what earlier rows left behind: B2
  // and 1.5 from the third row are still there in the fourth. A rotation of 0 and an empty
  // building count as not given and keep the stored value, as "-r 0" and "-b" with an empty text
  // show.
  struct Case {
    std::vector<std::string> flags;
    std::string name, building, floor;
    float rotation;
  } cases[] = {
      {{}, "一楼 lobby", "B1", "1F", 0.25f},  // sent back unchanged
      {{"-r", "0"}, "一楼 lobby", "B1", "1F", 0.25f},
      {{"-r", "1.5", "-b", "B2"}, "一楼 lobby", "B2", "1F", 1.5f},
      {{"--zoneName", "二楼", "-f", "2F", "-b", ""}, "二楼", "B2", "2F", 1.5f},
      // Rounded once to 32 bits: by way of a double it would be 1.
      {{"-r", "1.000000059604644775390626"}, "二楼", "B2", "2F", 1.00000012f},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"zone", "update", "-z", kData};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Expect(args, "Updating a zone object\n");
    // The log grows through the loop, so the last request is the one this case sent.
    auto sent = zones_.log().Requests<mtm::UpdateZoneInfoReq>("UpdateZoneInfo").back();
    EXPECT_EQ(sent.payload().name(), c.name);
    EXPECT_EQ(sent.payload().building(), c.building);
    EXPECT_EQ(sent.payload().floor(), c.floor);
    // The text of the last case lies just above 1 + 2^-24, the midpoint between 1 and the next
    // float. A double would land exactly on the midpoint and then round to the even neighbour, 1;
    // reading straight to 32 bits gives 1.00000012.
    EXPECT_EQ(sent.payload().rotation(), c.rotation);
    EXPECT_EQ(sent.payload().resolution(), 0.05f);  // the rest rides along
    // No list of paths goes with the request, so the payload has to carry the full record,
    // including fields that no flag can change.
    EXPECT_FALSE(sent.has_gerogeri_gegege());
  }
  // The change is found under the same identifier: zone update makes no new version, unlike map
  // update.
  EXPECT_EQ(zones_.zone_infos().Find(*UUID::Parse(kInfo))->name(), "二楼");
}

TEST_F(CustomerCommands, ZoneDeleteMarksBothRecords) {
  SeedZone();
  Expect({"zone", "delete", "-z", kData}, "Deleting a zone object\n");
  // The two records are marked in different ways: the information record gets a deletion time,
  // while the version gets kDeleted as its next version.
  EXPECT_TRUE(zones_.zone_infos().Find(*UUID::Parse(kInfo))->has_deletedat());
  EXPECT_EQ(Text(zones_.zone_data().Find(*UUID::Parse(kData))->nextversion()), kDeleted);

  // The version's update fails: the information record is already marked.
  SeedZone();
  // Calls are counted from the start of the test. The first delete used UpdateZoneData once, so
  // number 2 is the call in the second delete.
  zones_.FailNthCall("UpdateZoneData", 2, Fault{grpc::StatusCode::UNAVAILABLE, "db down"});
  ExpectFailure({"zone", "delete", "-z", kData}, "Deleting a zone object\n",
                "UpdateZoneData marking the version deleted: rpc error: code = Unavailable desc = db down");
  // The information record is marked first and is not restored when the second step fails, so the
  // zone is left half deleted: the information marked, the version still current.
  EXPECT_TRUE(zones_.zone_infos().Find(*UUID::Parse(kInfo))->has_deletedat());
  EXPECT_EQ(Text(zones_.zone_data().Find(*UUID::Parse(kData))->nextversion()), kNil);
}

TEST_F(CustomerCommands, BadIdentifiersStopBeforeAnyCall) {
  SeedMap(kMapA, "a");
  ExpectFailure({"zone", "read", "-z", "nope"}, "Reading a zone object\n",
                R"(uuid: Parse("nope"): invalid UUID length: 4)");
  // The first identifier in the list is valid and the second is not. The whole list is parsed
  // before the first request, so no map is created with only part of its links.
  ExpectFailure({"map", "create", "-c", kCustomer, "-n", "x", "-z", std::string(kZone1) + ",bad"},
                "Creating a new map object\n", R"(uuid: Parse("bad"): invalid UUID length: 3)");
  // An opening brace without its partner makes 1 + 36 = 37 characters; the braced form needs 38.
  ExpectFailure({"map", "delete", "-m", std::string(kMapA) + ",{" + kMapB}, "Deleting a map object\n",
                std::string(R"(uuid: Parse("{)") + kMapB + R"("): invalid UUID length: 37)");
  // "urn:uuid:" has 9 characters and the shortened identifier 35, so the length is 44, one short
  // of what this form needs.
  ExpectFailure({"map", "create", "-c", "urn:uuid:" + std::string(kMapA).substr(1), "-n", "x", "-z", kZone1},
                "Creating a new map object\n",
                "uuid: Parse(\"urn:uuid:" + std::string(kMapA).substr(1) + "\"): invalid UUID length: 44");
  EXPECT_EQ(Calls(), 0);
  EXPECT_EQ(maps_.maps().size(), 1u);
  // kMapA stood first in the delete list and was valid, yet it is still current: nothing is
  // deleted until the whole list has been read.
  EXPECT_EQ(Text(maps_.maps().Find(*UUID::Parse(kMapA))->nextversion()), kNil);
}

TEST_F(CustomerCommands, MapCreateLinksTheZonesInOrder) {
  // -c on the group meets the required flag of create; repeats add up; the
  // other forms of identifiers are read too.
  Expect({"-c", kCustomer, "map", "create", "-n", "东区", "-z", std::string(kZone2) + "," + kZone1, "--zone-ids",
          "{" + std::string(kZone3) + "}"},
         "Creating a new map object\n");
  ASSERT_EQ(maps_.maps().size(), 1u);
  mtm::MapData made = maps_.maps().Records()[0];
  EXPECT_EQ(made.name(), "东区");
  EXPECT_EQ(Text(made.customerid()), kCustomer);
  auto created = maps_.log().Requests<mtm::CreateMapReq>("CreateMap");
  ASSERT_EQ(created.size(), 1u);
  // The client sends neither a creation time nor a next version for a new map, but it does choose
  // the identifier, so it can link zones to the map without reading it back.
  EXPECT_FALSE(created[0].payload().has_createdat());
  EXPECT_FALSE(created[0].payload().has_nextversion());
  // The version of a UUID is in the upper four bits of byte 6; a byte such as 0x4f shifted right
  // by 4 gives 4.
  EXPECT_EQ(ToUUID(&created[0].payload().id())->bytes()[6] >> 4, 4);  // a random (version 4) identifier
  std::vector<std::string> zones;
  for (const auto& l : maps_.log().Requests<mtm::CreateMapZoneRelationReq>("CreateMapZoneRelation")) {
    EXPECT_EQ(Text(l.payload().map_id()), Text(made.id()));
    // Links go out without an identifier, which the service assigns, just as the store does for
    // SeedLink.
    EXPECT_FALSE(l.payload().has_id());
    EXPECT_FALSE(l.payload().has_deletedat());
    zones.push_back(Text(l.payload().zone_id()));
  }
  // Left unsorted on purpose of the check: links are created in the order given, across the comma
  // list and then the repeated flag, with the braces gone.
  EXPECT_EQ(zones, (std::vector<std::string>{kZone2, kZone1, kZone3}));

  // -c after the subcommand names, and a link failing halfway: the map and
  // the links before it stay, and the error names the step.
  maps_.FailNthCall("CreateMapZoneRelation", 5, Fault{grpc::StatusCode::UNAVAILABLE, "link store down"});
  // The first create used link calls 1 to 3, so call 5 is the second link of this map, kZone2, and
  // kZone3 is never tried.
  ExpectFailure({"map", "create", "-n", "w", "-z", std::string(kZone1) + "," + kZone2 + "," + kZone3, "-c", kCustomer},
                "Creating a new map object\n",
                std::string("CreateMapZoneRelation of zone ") + kZone2 +
                    ": rpc error: code = Unavailable desc = link store down");
  EXPECT_EQ(maps_.maps().size(), 2u);
  // Three links from the first map and one from the second, made before the failure; nothing is
  // rolled back.
  EXPECT_EQ(maps_.map_zone_relations().size(), 4u);
}

TEST_F(CustomerCommands, MapReadAndItsZones) {
  SeedMap(kMapA, "a");
  // Of the three links only this one may be printed: the next has ended and the last belongs to
  // another map.
  SeedLink(kMapA, kZone2);
  SeedLink(kMapA, kZone1, /*ended=*/true);
  SeedLink(kMapB, kZone3);
  const std::string rule =
      "+--------------------------------------+------+--------------------------------------+------------------------"
      "--------------+--------------------------------------+\n";
  Expect({"map", "read", "-m", kMapA},
         "Reading a map object\n" + rule +
             "| #                                    | NAME | CREATED AT                           | NEXT VERSION     "
             "                    | CUSTOMER ID                          |\n" +
             rule + "| " + kMapA + " | a    | " + kClockText + " | " + kNil + " | " + kCustomer + " |\n" + rule);

  const std::string zoneRule = "+--------------------------------------+\n";
  Expect({"map", "list-zones-of-map", "--map-id", kMapA},
         zoneRule + "| ZONE ID                              |\n" + zoneRule + "| " + kZone2 + " |\n" + zoneRule);
  auto lists = maps_.log().Requests<mtm::ListMapZoneRelationReq>("ListMapZoneRelation");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(Text(lists[0].filter().mapid()), kMapA);
  // The server is asked for live links of this map, so the choice is made by the filter in the
  // request. Without paging in the request, the server decides how much it returns.
  EXPECT_FALSE(lists[0].filter().isdeleted());
  EXPECT_FALSE(lists[0].filter().has_zoneid());
  EXPECT_FALSE(lists[0].has_paging());

  // A map without live links: the header alone.
  Expect({"map", "list-zones-of-map", "-m", kZone1}, "+---------+\n| ZONE ID |\n+---------+\n");
}

TEST_F(CustomerCommands, LinkListsFollowTheServersPages) {
  SeedMap(kMapA, "a");
  const char* zones[] = {kZone1, kZone2, kZone3, kInfo, kData};
  for (const char* z : zones) SeedLink(kMapA, z);
  // The fake now cuts its replies into pages although the request asks for none. Five links at two
  // a page arrive as 2, 2 and 1.
  maps_.SetPageUnasked(true);
  maps_.SetPageSize(2);
  ToolResult r = Run({"map", "list-zones-of-map", "-m", kMapA});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* z : zones) EXPECT_NE(r.out.find(z), std::string::npos) << z;
  // The last page's marker shows in the footer, which widens the table.
  EXPECT_NE(r.out.find("|                                      | NEXT OFFSET @1073741824 |\n"), std::string::npos);
  auto lists = maps_.log().Requests<mtm::ListMapZoneRelationReq>("ListMapZoneRelation");
  // The first request has no paging; the following ones continue at offsets 2 and 4. A client that
  // stopped after the first reply would lose three links.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_FALSE(lists[0].has_paging());
  EXPECT_EQ(lists[1].paging().offset(), 2);
  EXPECT_EQ(lists[2].paging().offset(), 4);

  // update and delete see every link too.
  Expect({"map", "delete", "-m", kMapA}, "Deleting a map object\n");
  // Paging is still on, so delete also had to follow the pages: with only the first one read,
  // three links would remain live.
  EXPECT_TRUE(LiveZones(kMapA).empty());
}

TEST_F(CustomerCommands, MapUpdateWithANameKeepsTheLinks) {
  SeedMap(kMapA, "old");
  SeedLink(kMapA, kZone1);
  SeedLink(kMapA, kZone2);
  Expect({"map", "update", "-m", kMapA, "-n", "new"}, "Updating a map object\n");
  // The new version is created and the old links are read before UpdateMap makes the old version
  // point to the new one. The links of the new version come last, so a failure there leaves a
  // current map with some links lacking.
  EXPECT_EQ(MapMethods(), (std::vector<std::string>{"ReadMapById", "CreateMap", "ListMapZoneRelation", "UpdateMap",
                                                    "CreateMapZoneRelation", "CreateMapZoneRelation"}));
  mtm::MapData old = *maps_.maps().Find(*UUID::Parse(kMapA));
  std::string next = Text(old.nextversion());
  ASSERT_NE(next, kNil);
  EXPECT_EQ(old.name(), "old");
  mtm::MapData made = *maps_.maps().Find(*UUID::Parse(next));
  EXPECT_EQ(made.name(), "new");
  // The creation time is carried over from the old version: kClock was put only into the seeded
  // map.
  EXPECT_EQ(made.createdat().seconds(), kClock);
  EXPECT_EQ(Text(made.customerid()), kCustomer);
  EXPECT_EQ(Text(made.nextversion()), kNil);  // the new version is current
  // With a name alone the old version keeps its live links and the new one gets its own copies.
  EXPECT_EQ(LiveZones(kMapA), (std::vector<std::string>{kZone1, kZone2}));
  EXPECT_EQ(LiveZones(next), (std::vector<std::string>{kZone1, kZone2}));
  auto sent = maps_.log().Requests<mtm::UpdateMapReq>("UpdateMap");
  EXPECT_FALSE(sent[0].has_gerogeri_gegege());
  // The old version is sent back whole, with its old name; only its next version differs. The new
  // name belongs to the new version.
  EXPECT_EQ(sent[0].payload().name(), "old");

  // The old version is now replaced: a second update of it would fork the
  // chain and is refused before anything changes.
  size_t before = maps_.log().Calls().size();
  ExpectFailure({"map", "update", "-m", kMapA, "-n", "fork"}, "Updating a map object\n",
                std::string("map ") + kMapA + " has already been replaced by " + next + ": update the current version");
  EXPECT_EQ(maps_.log().Calls().size(), before + 1);  // the read alone
}

TEST_F(CustomerCommands, MapUpdateWithZonesRelinksAndEndsTheOldLinks) {
  SeedMap(kMapA, "old");
  std::string link1 = SeedLink(kMapA, kZone1);
  std::string link2 = SeedLink(kMapA, kZone2);
  // The zones given replace the set instead of adding to it: kZone2 is not carried over, while
  // kZone1 gets a new link and its old one is ended.
  Expect({"map", "update", "-m", kMapA, "-z", kZone3, "-z", kZone1}, "Updating a map object\n");
  std::string next = Text(maps_.maps().Find(*UUID::Parse(kMapA))->nextversion());
  // No name was given, so the new version takes the old one's name.
  EXPECT_EQ(maps_.maps().Find(*UUID::Parse(next))->name(), "old");
  auto links = maps_.log().Requests<mtm::CreateMapZoneRelationReq>("CreateMapZoneRelation");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(Text(links[0].payload().zone_id()), kZone3);
  EXPECT_EQ(Text(links[1].payload().zone_id()), kZone1);
  EXPECT_EQ(Text(links[0].payload().map_id()), next);
  auto ends = maps_.log().Requests<mtm::UpdateMapZoneRelationReq>("UpdateMapZoneRelation");
  ASSERT_EQ(ends.size(), 2u);
  std::vector<std::string> ended_ids;
  for (size_t i = 0; i < 2; ++i) {
    ended_ids.push_back(Text(ends[i].payload().id()));
    // The single path limits the update to the deletion time. Without it, a payload that lacks map
    // and zone could wipe both from the stored link.
    ASSERT_EQ(ends[i].gerogeri_gegege().paths_size(), 1);
    EXPECT_EQ(ends[i].gerogeri_gegege().paths(0), "deleted_at");
    EXPECT_TRUE(ends[i].payload().has_deletedat());
    EXPECT_FALSE(ends[i].payload().has_map_id());  // the payload holds the id and the time only
  }
  // Both sides are sorted because the order in which old links are ended is not part of the check.
  std::sort(ended_ids.begin(), ended_ids.end());
  std::vector<std::string> seeded{link1, link2};
  std::sort(seeded.begin(), seeded.end());
  EXPECT_EQ(ended_ids, seeded);
  EXPECT_TRUE(LiveZones(kMapA).empty());
  // The mask kept the link's map and zone as they were.
  auto ended = *maps_.map_zone_relations().Find(*UUID::Parse(link1));
  EXPECT_EQ(Text(ended.map_id()), kMapA);
  EXPECT_EQ(Text(ended.zone_id()), kZone1);
}

TEST_F(CustomerCommands, MapUpdateRefusesADeletedVersion) {
  // The next version kDeleted gets a message of its own, as there is no current version to point
  // the user to.
  SeedMap(kMapA, "gone", kDeleted);
  ExpectFailure({"map", "update", "-m", kMapA, "-n", "back"}, "Updating a map object\n",
                std::string("map ") + kMapA + " is deleted");
  EXPECT_EQ(maps_.maps().size(), 1u);
}

TEST_F(CustomerCommands, MapDeleteFinishesEachMapBeforeTheNext) {
  SeedMap(kMapA, "a");
  SeedMap(kMapB, "b");
  SeedLink(kMapA, kZone1);
  SeedLink(kMapA, kZone2);
  SeedLink(kMapB, kZone3);
  Expect({"map", "delete", "-m", std::string(kMapA) + "," + kMapB}, "Deleting a map object\n");
  // For each map the links are listed and ended first, then the map is read and marked. A failure
  // in between leaves a map that is still current but has lost links, and running the delete again
  // can finish the work.
  EXPECT_EQ(MapMethods(),
            (std::vector<std::string>{"ListMapZoneRelation", "UpdateMapZoneRelation", "UpdateMapZoneRelation",
                                      "ReadMapById", "UpdateMap", "ListMapZoneRelation", "UpdateMapZoneRelation",
                                      "ReadMapById", "UpdateMap"}));
  for (const char* m : {kMapA, kMapB}) {
    EXPECT_EQ(Text(maps_.maps().Find(*UUID::Parse(m))->nextversion()), kDeleted);
    EXPECT_TRUE(LiveZones(m).empty());
  }
  // The whole link goes back with its time, without a mask.
  for (const auto& u : maps_.log().Requests<mtm::UpdateMapZoneRelationReq>("UpdateMapZoneRelation")) {
    // Here delete differs from update with zones, which sends only the identifier and the time
    // under a path list. With no such list the payload must keep the map and zone.
    EXPECT_FALSE(u.has_gerogeri_gegege());
    EXPECT_TRUE(u.payload().has_map_id());
    EXPECT_TRUE(u.payload().has_deletedat());
  }

  // A failure on the second map: the first stays deleted, the step is named.
  SeedMap(kMapA, "a");
  SeedMap(kMapB, "b");
  // The first delete read two maps, so call 3 reads kMapA and call 4 reads kMapB. The seeding
  // above made both maps current again.
  maps_.FailNthCall("ReadMapById", 4, Fault{grpc::StatusCode::NOT_FOUND, "record not found"});
  ExpectFailure({"map", "delete", "-m", std::string(kMapA) + "," + kMapB}, "Deleting a map object\n",
                std::string("ReadMapById of map ") + kMapB + ": rpc error: code = NotFound desc = record not found");
  EXPECT_EQ(Text(maps_.maps().Find(*UUID::Parse(kMapA))->nextversion()), kDeleted);
  // The read comes before the update, so the failed read leaves kMapB unmarked.
  EXPECT_EQ(Text(maps_.maps().Find(*UUID::Parse(kMapB))->nextversion()), kNil);
}

// Replies a record server would not give: identifiers absent or cut short.
class MalformedMaps final : public mtm::OperateMapServer::Service {
 public:
  // The first row is sound and the second has a customer identifier of 3 bytes where 16 are
  // needed, so a client that printed row by row would show the first before failing.
  grpc::Status ListMap(grpc::ServerContext*, const mtm::ListMapReq*, mtm::ListMapResp* resp) override {
    auto* good = resp->add_results();
    *good->mutable_id() = Id(kMapA);
    *good->mutable_nextversion() = Id(kNil);
    *good->mutable_customerid() = Id(kCustomer);
    auto* bad = resp->add_results();
    *bad->mutable_id() = Id(kMapB);
    *bad->mutable_nextversion() = Id(kNil);
    bad->mutable_customerid()->set_uuid("abc");
    return grpc::Status::OK;
  }
  grpc::Status ListMapZoneRelation(grpc::ServerContext*, const mtm::ListMapZoneRelationReq*,
                                   mtm::ListMapZoneRelationResp* resp) override {
    *resp->add_results()->mutable_map_id() = Id(kMapA);  // no zone_id
    return grpc::Status::OK;
  }
};

TEST_F(CustomerCommands, AnUnusableIdentifierInAReplyPrintsNoTable) {
  // Declared before the server so that it is destroyed after it; the server holds a pointer to
  // this service.
  MalformedMaps malformed;
  TestGrpcServer server(true, &TestPki());
  server.Register(&malformed);
  server.Start();
  // Writing the deployment again turns the sandbox to the second server. The fixture's own server
  // keeps running but gets no more commands.
  sb_.WriteDeployment(Sandbox::DeploymentFor(server.target(), TestPki().ca_cert_path));
  // Standard output must stay empty, so all rows are converted before any part of the table is
  // printed. A field of the wrong length and a field that is absent give different messages.
  ExpectFailure({"map", "list"}, "", "invalid UUID (got 3 bytes)");
  ExpectFailure({"map", "list-zones-of-map", "-m", kMapA}, "", "pbUuid is nil");
}

TEST_F(CustomerCommands, ConnectionFailuresEndTheCommand) {
  Sandbox bare;
  ToolResult r = bare.Run({"customer", "zone", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("env setup"), std::string::npos) << r.err;
  // The deployment still names the old target, so this run has valid settings but nobody answers,
  // unlike the bare sandbox above, which fails before it can dial.
  server_->Shutdown();
  ToolResult down = Run({"map", "list"});
  EXPECT_EQ(down.status, 2);
  // rfind with position 0 matches only at the start, so this is a prefix check. The rest of the
  // text comes from gRPC and may vary.
  EXPECT_EQ(down.err.rfind("ListMap: rpc error: code = Unavailable desc = ", 0), 0u) << down.err;
}

}  // namespace
}  // namespace tallowin::testing
