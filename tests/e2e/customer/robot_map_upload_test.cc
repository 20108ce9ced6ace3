// `customer map upload` and `upload-pbstream` through the built binary: a
// map folder under a data root of the test's own, objects in the tests' S3
// server, records in the zone service's fake, this robot's identity from
// the stand-in hardware library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"
#include "tools/platform/fakes/operate_zone_server_fake.h"

namespace tallowin::testing {
namespace {

namespace mtm = ::manage_task_map;
using platform::fakes::Fault;
using s3::Md5Hex;
using s3::MiniS3;
using s3::Pattern;
using s3::ReadAll;
using s3::WriteAll;

const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
const char kMap[] = "a1b2c3d4-0000-4000-8000-00000000000a";
// The map id in braces and capitals. Folder and records use kMap, so an upload succeeds just when
// the command brings the typed form to the lower-case one.
const char kMapTyped[] = "{A1B2C3D4-0000-4000-8000-00000000000A}";
// The same 16 bytes as kRobot without hyphens: this spelling goes in through the environment, the
// other is expected in the zone verification.
const char kRobotHex[] = "0F0E0D0C0B0A49088706050403020100";
const char kRobot[] = "0f0e0d0c-0b0a-4908-8706-050403020100";
const char kBucket[] = "bucket-task-map/";
const std::string kStandInDir = std::string(TALLOWIN_BINARY_DIR) + "/tests/stand-ins/hardware";
// 8 MiB. A file of kPart + 100 bytes is sent as one full part and a second of 100 bytes.
const int64_t kPart = 8388608;  // the storage's part size

std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }

std::string HostName() {
  // The buffer starts zeroed and its last byte is withheld from the call, because gethostname need
  // not terminate a name that it cuts short.
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// SetUp creates the folder but no map files. A test calls WriteMap, perhaps spoils a file or sets
// a fault, runs Upload, and then reads the folder, store_ and the zones_ fake.
class RobotMapUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TestGrpcServer>(true, &TestPki());
    server_->Register(&zones_);
    server_->Start();
    root_ = sb_.dir + "/resource";
    folder_ = root_ + "/map/" + kMap + "/";
    std::filesystem::create_directories(folder_);
    WriteAll(sb_.dir + "/s3.json", R"({"AccessKey":")" + store_.ak() + R"(","SecretKey":")" + store_.sk() +
                                       R"(","Endpoint":")" + store_.endpoint() +
                                       R"(","Bucket":"bucket-task-map","DisableSSL":true})");
    // Only TESTING (number 2) reaches the fake; the other numbers lead nowhere.
    std::string y = "ca_bundle: " + TestPki().ca_cert_path + "\nenvironments:\n";
    // The command takes the environment as a number counted from 0 in this order, so the -e 2 in
    // Upload means TESTING.
    for (const char* e : {"STAGING0", "STAGING1", "TESTING", "QA"}) {
      y += std::string("  ") + e +
           ":\n    customer_endpoint: " + (std::string(e) == "TESTING" ? server_->target() : "127.0.0.1:1") + "\n";
    }
    y += "robot:\n  data_root: " + root_ + "\nobject_storage:\n  config_file: " + sb_.dir + "/s3.json\n";
    sb_.WriteDeployment(y);
    sb_.env["LD_LIBRARY_PATH"] = kStandInDir;
    sb_.env["LUMAROK_TEST_UUID"] = kRobotHex;
  }

  // Writes all three files anew. Tests that loop call it for each case, since an upload rewrites
  // map.yaml and a case may have removed or replaced a file. The default size fits into one part.
  // The mode 0640 lets a test see whether the rewrite keeps it.
  void WriteMap(size_t pbstream_size = 4000) {
    pgm_ = Pattern(3000, 1);
    pbstream_ = Pattern(pbstream_size, 2);
    WriteAll(folder_ + "map.pgm", pgm_);
    WriteAll(folder_ + "map.pbstream", pbstream_);
    WriteAll(folder_ + "map.yaml", kYaml);
    ::chmod((folder_ + "map.yaml").c_str(), 0640);
  }
  // Extra arguments go after the fixed ones, so a test can add the name, building and floor.
  ToolResult Upload(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"customer", "-c", kCustomer, "map", "upload", "-m", kMapTyped, "-e", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sb_.Run(args);
  }
  // Nothing was stored or registered, and map.yaml is as it was.
  void ExpectNothingDone(bool yaml_rewritten = false) {
    EXPECT_TRUE(store_.Objects().empty());
    EXPECT_TRUE(store_.OpenUploads().empty());
    EXPECT_EQ(zones_.log().Calls().size(), 0u);
    // The file may have been removed by the test, and in the cases with a FIFO or /dev/zero in its
    // place a read here would block or not end. Callers set the flag for those.
    if (!yaml_rewritten && std::filesystem::exists(folder_ + "map.yaml")) {
      EXPECT_EQ(ReadAll(folder_ + "map.yaml"), kYaml);
    }
  }
  static bool Logged(const ToolResult& r, const std::string& level, const std::string& message) {
    return r.err.find("[" + level + "] " + message) != std::string::npos;
  }

  // Each oddity tests the rewrite: a foreign image path, CRLF endings, a key that merely starts
  // with "image", and no newline at the end.
  static constexpr const char* kYaml =
      "image: /home/robot/other.pgm\r\nimagefile: keep.pgm\r\nresolution: 0.05\r\norigin: [-12.5, -8.25, 0.0]\r\n"
      "negate: 0";
  // The image line names map.pgm, the line endings are plain newlines and the last line is ended.
  // The imagefile line keeps its value.
  static constexpr const char* kYamlRewritten =
      "image: map.pgm\nimagefile: keep.pgm\nresolution: 0.05\norigin: [-12.5, -8.25, 0.0]\nnegate: 0\n";

  platform::fakes::OperateZoneServerFake zones_;
  // Comes after zones_ and is therefore destroyed first, while the service it points to still
  // exists.
  std::unique_ptr<TestGrpcServer> server_;
  MiniS3 store_;
  Sandbox sb_;
  std::string root_, folder_, pgm_, pbstream_;
};

TEST_F(RobotMapUpload, StoresTheFilesAndRegistersTheZone) {
  WriteMap(kPart + 100);  // two parts
  ToolResult r = Upload({"-n", "一楼", "-b", "B1", "-f", "1F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  EXPECT_EQ(ReadAll(folder_ + "map.yaml"), kYamlRewritten);
  struct stat st;
  ASSERT_EQ(::stat((folder_ + "map.yaml").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries. A
  // rewrite through a new file would lose 0640 unless the mode were carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const auto& e : std::filesystem::directory_iterator(folder_)) {
    // rfind with position 0 can match at the start alone, so this tests for the prefix "map.".
    EXPECT_EQ(e.path().filename().string().rfind("map.", 0), 0u) << e.path();  // no temporary left
  }

  ASSERT_EQ(zones_.zone_data().size(), 1u);
  ASSERT_EQ(zones_.zone_infos().size(), 1u);
  ASSERT_EQ(zones_.zone_verifications().size(), 1u);
  mtm::ZoneData data = zones_.zone_data().Records()[0];
  mtm::ZoneInfo info = zones_.zone_infos().Records()[0];
  mtm::ZoneVerification v = zones_.zone_verifications().Records()[0];
  std::string infoId = Text(info.id());
  EXPECT_EQ(Text(data.id()), kMap);
  EXPECT_EQ(Text(data.zonenativeid()), infoId);
  EXPECT_EQ(Text(data.customerid()), kCustomer);
  // The high four bits of byte 6 hold a UUID's version, and 4 is the random kind.
  EXPECT_EQ(ToUUID(&info.id())->bytes()[6] >> 4, 4);
  EXPECT_EQ(info.name(), "一楼");
  EXPECT_EQ(info.building(), "B1");
  EXPECT_EQ(info.floor(), "1F");
  // map.yaml states no thresholds, so 65 and 25 come from the command itself.
  EXPECT_EQ(info.occupiedthresh(), 65.0f);
  EXPECT_EQ(info.freethresh(), 25.0f);
  // The origin is written anew from its parsed numbers: the spaces go and 0.0 becomes 0.
  EXPECT_EQ(info.origin(), "[-12.5,-8.25,0]");
  EXPECT_EQ(info.resolution(), 0.05f);
  EXPECT_EQ(Text(info.customerid()), kCustomer);
  EXPECT_EQ(info.originaladdr(), info.inuseaddr());
  EXPECT_TRUE(info.pcdfileaddr().empty());

  // Each file under its own fresh key, whole.
  auto objects = store_.Objects();
  EXPECT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[kBucket + info.originaladdr()], pgm_);
  // The stored map.yaml is the rewritten one, so the rewrite has to happen before the upload.
  EXPECT_EQ(objects[kBucket + info.mapyamladdr()], kYamlRewritten);
  EXPECT_EQ(objects[kBucket + info.pbstreamaddr()], pbstream_);
  for (const std::string& key : {info.originaladdr(), info.mapyamladdr(), info.pbstreamaddr()}) {
    EXPECT_TRUE(UUID::Parse(key).ok()) << key;
    // The length pins the plain hyphenated form. With braces, as in kMapTyped, an identifier has
    // 38 characters.
    EXPECT_EQ(key.size(), 36u);
  }

  // The verification shares the zone info's id and names the map through zone_data_id.
  EXPECT_EQ(Text(v.id()), infoId);
  EXPECT_EQ(v.source_zone_file_path(), folder_);
  EXPECT_EQ(Text(v.source_device_id()), kRobot);
  EXPECT_EQ(v.source_hostname(), HostName());
  EXPECT_EQ(v.usemap_pgm_md5(), Md5Hex(pgm_));
  EXPECT_EQ(Text(v.zone_data_id()), kMap);
  EXPECT_TRUE(v.map_pbstream_md5().empty());

  std::vector<std::string> methods;
  // A gRPC method is logged with its service in front, so the text after the last slash is its
  // bare name. The order matters: data, then info, then verification.
  for (const auto& c : zones_.log().Calls()) methods.push_back(c.method.substr(c.method.rfind('/') + 1));
  EXPECT_EQ(methods, (std::vector<std::string>{"CreateZoneData", "CreateZoneInfo", "CreateZoneVerification"}));
  EXPECT_TRUE(Logged(r, "INFO", "OriginalAddr and InuseAddr is " + info.originaladdr())) << r.err;
  EXPECT_TRUE(Logged(r, "INFO", "MapYamlAddr is " + info.mapyamladdr())) << r.err;

  // The same map again: the storage uploads happen, the zone data's second
  // create is refused, and the command stops there.
  ToolResult again = Upload();
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("rpc error: code = AlreadyExists"), std::string::npos) << again.err;
  // Three objects from the first run and three from the second, which used fresh keys. The refusal
  // comes after the uploads and does not remove them.
  EXPECT_EQ(store_.Objects().size(), 6u);
  EXPECT_EQ(zones_.zone_infos().size(), 1u);
}

TEST_F(RobotMapUpload, WithoutARobotIdentityTheProvenanceNamesTheNilIdentifier) {
  WriteMap();
  sb_.env["LD_LIBRARY_PATH"] = "";
  ToolResult r = Upload();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(zones_.zone_verifications().size(), 1u);
  EXPECT_EQ(Text(zones_.zone_verifications().Records()[0].source_device_id()), "00000000-0000-0000-0000-000000000000");
}

// An origin that can't be used costs the resolution too: the first text has a valid 0.05, yet the
// record says 0. The error is logged and the upload goes on.
TEST_F(RobotMapUpload, AMapYamlWithoutThreeOriginNumbersLeavesOriginAndResolutionUnset) {
  for (const char* yaml : {"image: a.pgm\nresolution: 0.05\norigin: [1, 2]\n", "image: a.pgm\norigin: [1, 2, x]\n",
                           "image: a.pgm\n: : :\n"}) {
    WriteMap();
    WriteAll(folder_ + "map.yaml", yaml);
    // The loop reuses one map id, so records left from the previous text would make the next
    // CreateZoneData fail with AlreadyExists.
    zones_.zone_infos().Clear();
    zones_.zone_data().Clear();
    zones_.zone_verifications().Clear();
    ToolResult r = Upload();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Logged(r, "ERROR", "[SyncCloudMap] read map.yaml meta info fail,err is ")) << yaml;
    ASSERT_EQ(zones_.zone_infos().size(), 1u);
    EXPECT_EQ(zones_.zone_infos().Records()[0].origin(), "") << yaml;
    EXPECT_EQ(zones_.zone_infos().Records()[0].resolution(), 0.0f) << yaml;
    EXPECT_EQ(zones_.zone_verifications().size(), 1u);
  }
}

TEST_F(RobotMapUpload, InputsAreCheckedBeforeAnyFileIsTouched) {
  WriteMap();
  // Each id is parsed as a UUID before it can become part of a path: "../../etc" has 9 characters
  // and is refused for its length. A customer that is not given is parsed as an empty text and
  // refused likewise.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"customer", "-c", kCustomer, "map", "upload", "-m", kMap, "-e", "7"}, "invalid target env"},
      {{"customer", "-c", kCustomer, "map", "upload", "-m", kMap, "-e", "-1"}, "invalid target env"},
      {{"customer", "-c", kCustomer, "map", "upload", "-m", "../../etc", "-e", "2"},
       R"(uuid: Parse("../../etc"): invalid UUID length: 9)"},
      {{"customer", "map", "upload", "-m", kMap, "-e", "2"}, R"(uuid: Parse(""): invalid UUID length: 0)"},
      {{"customer", "-c", "nope", "map", "upload", "-m", kMap}, R"(uuid: Parse("nope"): invalid UUID length: 4)"},
      {{"customer", "map", "upload-pbstream", "-m", "x/../y"}, R"(uuid: Parse("x/../y"): invalid UUID length: 6)"},
  };
  for (const auto& c : cases) {
    ToolResult r = sb_.Run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    // The whole error output is compared, so no log line may come before the message.
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_TRUE(store_.Log().empty());
  ExpectNothingDone();
}

TEST_F(RobotMapUpload, AMissingFileStopsBeforeTheFirstUpload) {
  // Removing each file in turn shows that all three are looked at before work starts. With
  // map.pbstream missing, map.yaml must still be unchanged, so the check also precedes the
  // rewrite.
  for (const char* name : {"map.pgm", "map.yaml", "map.pbstream"}) {
    WriteMap();
    std::filesystem::remove(folder_ + name);
    ToolResult r = Upload();
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_TRUE(Logged(r, "ERROR",
                       std::string("[SyncCloudMap] get ") + name + " fail,err is open " + folder_ + name +
                           ": no such file or directory"))
        << r.err;
    EXPECT_TRUE(store_.Log().empty()) << name;
    ExpectNothingDone();
  }
}

// A map file that is no regular file, or a map.yaml over its bound, stops the
// upload at once with the file named: a FIFO used to block in the open, and
// a sparse 1.5 GiB map.yaml was read whole. Each run ends within 10 s holding
// little memory, under an address-space limit that a read of the whole
// would break.
TEST_F(RobotMapUpload, AFileThatIsNoRegularFileOrTooLargeStopsBeforeTheFirstUpload) {
  // 1 GiB, less than the 1.5 GiB of the sparse file, so reading that file whole can't fit.
  sb_.address_space = std::size_t{1} << 30;
  auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  // Opening the link leads to a device whose data does not end, so the kind of file has to be
  // checked on the target and not on the link.
  auto zero = [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); };
  auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
  // 3 << 29 is 1610612736 bytes, far above the bound of 16777216, while a sparse file takes hardly
  // any disk space.
  auto sparse = [](const std::string& path) { WriteSparseFile(path, off_t{3} << 29); };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"map.pgm", fifo, "not a regular file"},
      {"map.yaml", fifo, "not a regular file"},
      {"map.pbstream", fifo, "not a regular file"},
      {"map.pgm", zero, "not a regular file"},
      {"map.yaml", zero, "not a regular file"},
      {"map.pbstream", folder, "is a directory"},
      {"map.yaml", sparse, "larger than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    WriteMap();
    std::string path = folder_ + c.name;
    std::filesystem::remove(path);
    c.make(path);
    // The same command as in Upload, run directly because Upload has no parameter for the limit of
    // 10 seconds.
    ToolResult r = sb_.Run({"customer", "-c", kCustomer, "map", "upload", "-m", kMapTyped, "-e", "2"}, "", 10);
    std::string err = "read " + path + ": " + c.reason;
    EXPECT_EQ(r.status, 2) << err;
    EXPECT_TRUE(Logged(r, "ERROR", std::string("[SyncCloudMap] get ") + c.name + " fail,err is " + err)) << r.err;
    // 256 << 10 KiB is 256 MiB.
    EXPECT_LT(r.peak_rss_kib, 256 << 10) << err;
    EXPECT_TRUE(store_.Log().empty()) << err;
    ExpectNothingDone(/*yaml_rewritten=*/std::string(c.name) == "map.yaml");  // no reading a FIFO here
    // WriteMap in the next case would otherwise write into the FIFO, the device or the directory.
    // remove_all deletes a link itself and not its target.
    std::filesystem::remove_all(path);
  }
}

TEST_F(RobotMapUpload, AFailedUploadIsAbortedAndNothingIsRegistered) {
  struct Case {
    const char* what;
    // Each file here fits into one part, so parts and files count alike. One failure is enough to
    // stop map.pgm or map.yaml, while map.pbstream gets three attempts, so parts 3 to 5 must all
    // fail, which gives three aborts.
    int from, count;  // failing part uploads: pgm is 1, yaml 2, pbstream from 3
    int aborted;
    std::vector<std::string> logged;
  } cases[] = {
      {"map.pgm", 1, 1, 1, {"ErrorCode: 101300002, [SyncCloudMap] save obj file error,err is "}},
      {"map.yaml", 2, 1, 1, {"ErrorCode: 101300002, [SyncCloudMap] save obj file error,err is "}},
      {"map.pbstream",
       3,
       3,
       3,
       {"ErrorCode: 101300002, [SyncCloudMap] save pb file error,err is ", std::string(", id is ") + kMap}},
  };
  for (const auto& c : cases) {
    MiniS3::Faults f;
    f.fail_parts_from = c.from;
    f.fail_parts_count = c.count;
    // The count of parts begins again with each SetFaults, which is why the numbers in the table
    // hold for every case.
    store_.SetFaults(f);
    // Aborts and objects add up over the cases, so the state before the run is kept and the
    // differences are checked.
    int aborted = store_.Aborted();
    size_t stored = store_.Objects().size();
    WriteMap();
    ToolResult r = Upload();
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find(std::string(c.what) + " not stored; nothing registered: "), std::string::npos) << r.err;
    for (const auto& line : c.logged) EXPECT_NE(r.err.find(line), std::string::npos) << c.what << ": " << line;
    EXPECT_EQ(store_.Aborted() - aborted, c.aborted) << c.what;
    EXPECT_TRUE(store_.OpenUploads().empty()) << c.what;
    // Files stored before the failing one stay: none for map.pgm, one for map.yaml, two for
    // map.pbstream.
    EXPECT_LE(store_.Objects().size() - stored, 2u);
    EXPECT_EQ(zones_.log().Calls().size(), 0u) << c.what;
  }
}

TEST_F(RobotMapUpload, ThePbstreamIsRetriedWholeUnderOneKey) {
  WriteMap(kPart + 100);
  MiniS3::Faults f;
  // Parts 1 and 2 are pgm and yaml. The first attempt at pbstream sends part 3 and fails on 4, the
  // second fails on 5, and the third sends 6 and 7.
  f.fail_parts_from = 4;  // the second part of the first attempt, then the first of the second
  f.fail_parts_count = 2;
  store_.SetFaults(f);
  ToolResult r = Upload();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(store_.Aborted(), 2);
  ASSERT_EQ(zones_.zone_infos().size(), 1u);
  mtm::ZoneInfo info = zones_.zone_infos().Records()[0];
  EXPECT_EQ(store_.Objects()[kBucket + info.pbstreamaddr()], pbstream_);
  EXPECT_EQ(store_.Objects().size(), 3u);
  std::set<std::string> keys;
  // The POST requests logged here open the uploads. There are five of them, for pgm, yaml and
  // three attempts at pbstream, and the set reduces them to distinct keys.
  for (const auto& l : store_.Log("POST", "uploads")) keys.insert(l.key);
  EXPECT_EQ(keys.size(), 3u);  // three attempts of pbstream, one key
  size_t lines = 0;
  // Counts the occurrences: each find starts one character after the last match. The two failed
  // attempts give one line each.
  for (size_t at = 0; (at = r.err.find("[SyncCloudMap] save obj file error", at)) != std::string::npos; ++at) lines++;
  EXPECT_EQ(lines, 2u);
}

TEST_F(RobotMapUpload, AFailedRegistrationStopsWithTheCallsError) {
  WriteMap();
  // One failure is enough here: this command does not repeat the call, unlike `customer map
  // import`.
  zones_.FailNthCall("CreateZoneInfo", 1, Fault{grpc::StatusCode::UNAVAILABLE, "zone store down"});
  ToolResult r = Upload();
  EXPECT_EQ(r.status, 2);
  // Takes the last line. The search starts before the final newline, and if there is no earlier
  // one, npos + 1 wraps to 0 and the whole text is taken.
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "rpc error: code = Unavailable desc = zone store down\n");
  EXPECT_EQ(zones_.zone_data().size(), 1u);  // created before, stays
  EXPECT_EQ(zones_.zone_verifications().size(), 0u);
}

TEST_F(RobotMapUpload, UploadPbstreamStoresTheFileAndLogsItsKey) {
  WriteMap();
  // Neither customer nor environment is given, as this command registers nothing.
  ToolResult r = sb_.Run({"customer", "map", "upload-pbstream", "-m", kMap});
  ASSERT_EQ(r.status, 0) << r.err;
  auto objects = store_.Objects();
  ASSERT_EQ(objects.size(), 1u);
  // The object's name without the bucket prefix is the bare key, which is what the command has to
  // log.
  std::string key = objects.begin()->first.substr(std::string(kBucket).size());
  EXPECT_EQ(objects.begin()->second, pbstream_);
  EXPECT_TRUE(Logged(r, "INFO", "pb_key is " + key)) << r.err;
  EXPECT_EQ(zones_.log().Calls().size(), 0u);
  EXPECT_EQ(ReadAll(folder_ + "map.yaml"), kYaml);

  MiniS3::Faults f;
  f.fail_parts_from = 1;
  // Far more failures than the command makes attempts, so none can succeed. The key must then stay
  // out of the log, since nothing is stored under it.
  f.fail_parts_count = 100;
  store_.SetFaults(f);
  ToolResult failed = sb_.Run({"customer", "map", "upload-pbstream", "-m", kMap});
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(Logged(failed, "ERROR", "ErrorCode: 101300002, [SyncCloudMap] save obj file error,err is "));
  EXPECT_EQ(failed.err.find("pb_key is"), std::string::npos);
  EXPECT_TRUE(store_.OpenUploads().empty());

  std::filesystem::remove(folder_ + "map.pbstream");
  ToolResult missing = sb_.Run({"customer", "map", "upload-pbstream", "-m", kMap});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Logged(
      missing, "ERROR",
      "[SyncCloudMap] get map.pbstream fail,err is open " + folder_ + "map.pbstream: no such file or directory"));
}

}  // namespace
}  // namespace tallowin::testing
