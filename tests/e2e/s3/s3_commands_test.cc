// The s3 commands: the built binary against the metadata service and a
// robot's upload agent on a TLS gRPC server of the tests' own, with objects
// in s3rver; awscli (which shares no code with the tool) cross-checks the
// stored bytes both ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/text.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"
#include "tests/support/silent_server.h"
#include "tools/platform/fakes/meta_backend_fake.h"
#include "tools/platform/fakes/robot_upload_data_fake.h"

namespace tallowin {
namespace {

using platform::fakes::MetaBackendFake;
using platform::fakes::RobotUploadDataFake;
using testing::Sandbox;
using testing::SilentServer;
using testing::TestGrpcServer;
using testing::TestPki;
using testing::s3::Md5Hex;
using testing::s3::Pattern;
using testing::s3::ReadAll;
using testing::s3::RunProgram;
using testing::s3::S3rver;
using testing::s3::WriteAll;

const char* kUploading = "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载\n";
// Kept as text because the tests compare it with printed output; Record parses it and dereferences
// the result, so it must stay a valid UUID.
const char* kRobot = "0f0e0d0c-0b0a-4908-8706-050403020100";

std::string MachineId() {
  // The first 32 characters are the hex digits, without the line break that ends the file. The
  // hyphens then give the 8-4-4-4-12 form that UUID's String() is compared with.
  std::string id = ReadAll("/etc/machine-id").substr(0, 32);
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
         id.substr(20);
}

std::string HostName() {
  // The buffer starts zeroed and gethostname is told of one byte less, so the name is terminated
  // even when it is cut short.
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// Fixture that runs the tool against fakes in this process. The S3 store is shared by the whole
// suite, so objects outlive a test and each test needs keys of its own; the fakes, the gRPC server
// and the sandbox are new for each test, so call logs and records start empty.
class S3Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = new S3rver({"robot-data"}); }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }

  void SetUp() override {
    // The token carries the credentials of the running store, so what the metadata service hands
    // to the tool opens the real test bucket.
    token_.set_ak(store_->ak());
    token_.set_sk(store_->sk());
    token_.set_endpoint(store_->endpoint());
    token_.set_bucket("robot-data");
    meta_.AddServer("S3", token_);
    server_.Register(&meta_);
    server_.Register(&agent_);
    // Both services are registered before the start, as gRPC needs them when the server is built,
    // and the deployment file is written after it, from the target of the running server.
    server_.Start();
    sb_.WriteDeployment(Sandbox::DeploymentFor(server_.target(), TestPki().ca_cert_path));
    sb_.WriteEnvYaml("TESTING");
  }

  // A record kept by the metadata service, pointing into the store.
  meta_backend::Metadata Record(const std::string& id, meta_backend::ObjState state, const std::string& key = "") {
    // Only the record is made here, no object: a download works only if the test has stored
    // something under the key. The id must be a valid UUID, since the parse result is
    // dereferenced.
    meta_backend::Metadata m;
    m.set_description("nightly run");
    *m.mutable_robotid() = FromUUID(*UUID::Parse(kRobot));
    *m.mutable_metaid() = FromUUID(*UUID::Parse(id));
    m.mutable_collecttime()->set_seconds(1709618828);  // 2024-03-05 06:07:08 UTC
    m.set_etag("\"e1\"");
    // 5 * 1024 * 1024, which the list command shows as "5.0 MB".
    m.set_contentlength(5242880);
    m.set_type(meta_backend::Metadata::PICTURE);
    m.set_state(state);
    m.set_s3endpoint(store_->endpoint());
    m.set_s3bucket("robot-data");
    // The default key is the id with ".tar.gz", the same form `put` chooses for its uploads.
    m.set_s3objkey(key.empty() ? id + ".tar.gz" : key);
    // The host name and map id that `head` and `list` print come from this JSON text, so tests
    // replace it with something unreadable to make a record fail.
    m.set_expandfields(R"({"hostname":"robot-7","s3_server_key":"S3","map_id":"m-1"})");
    m.set_metapath("/data/bags/run1.bag");
    return m;
  }

  std::map<std::string, std::string> Aws() const { return testing::s3::AwsEnv(store_->ak(), store_->sk(), sb_.dir); }
  std::vector<std::string> AwsArgs(std::vector<std::string> rest) const {
    // The store's endpoint is host and port without a scheme, which awscli requires, so it is
    // added here.
    std::vector<std::string> a{testing::s3::AwsCli(), "--endpoint-url", "http://" + store_->endpoint()};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  }

  // Files of the sandbox's folder whose names end in suffix.
  std::vector<std::string> FilesEndingIn(const std::string& suffix) const {
    std::vector<std::string> out;
    // Looks at the top folder only, not below it; directory order is unspecified, so callers must
    // not rely on the order of the names.
    for (auto& e : std::filesystem::directory_iterator(sb_.dir)) {
      std::string name = e.path().filename();
      if (name.ends_with(suffix)) out.push_back(name);
    }
    return out;
  }

  // A storage server key whose store takes connections and says nothing.
  void AddSilentStore(const SilentServer& silent) {
    // Works on a copy so that the "S3" entry and later uses of token_ keep the real store's
    // endpoint.
    meta_backend::S3Token t = token_;
    t.set_endpoint(silent.endpoint());
    meta_.AddServer("SILENT", t);
  }

  static S3rver* store_;
  meta_backend::S3Token token_;
  // The fakes are declared ahead of server_, which was given their addresses: members are
  // destroyed in reverse order, so the server goes first.
  MetaBackendFake meta_;
  RobotUploadDataFake agent_;
  TestGrpcServer server_;
  Sandbox sb_;
};

S3rver* S3Commands::store_ = nullptr;

TEST_F(S3Commands, PutThenGetRoundTripsThroughTheStore) {
  std::filesystem::create_directories(sb_.dir + "/data");
  std::string path = sb_.dir + "/data/run1.bag";
  std::string data = Pattern(300000, 7);
  WriteAll(path, data);

  auto put = sb_.Run({"s3", "put", "-f", path, "-t", "ROSBAG", "-d", "nightly"});
  ASSERT_EQ(put.status, 0) << put.err;
  // The fake logs every request it receives, so the test can check what the tool sent and learn
  // the meta id it made up.
  auto prepared = meta_.log().Requests<meta_backend::PrepareUploadRequest>("PrepareUpload");
  ASSERT_EQ(prepared.size(), 1u);
  const auto& m = prepared[0].meta();
  std::string id = UUID::FromBytes(m.metaid().uuid())->String();
  EXPECT_EQ(prepared[0].s3serverkey(), "S3");
  EXPECT_EQ(m.type(), meta_backend::Metadata::ROSBAG);
  EXPECT_EQ(m.description(), "nightly");
  // This key is also where awscli looks for the object below.
  EXPECT_EQ(m.s3objkey(), id + ".tar.gz");
  EXPECT_EQ(UUID::FromBytes(m.robotid().uuid())->String(), MachineId());
  // Compared as text, so the order of the fields and the lack of spaces count too; without a map
  // the id is sent as an empty string, not left out.
  EXPECT_EQ(m.expandfields(), R"({"hostname":")" + HostName() + R"(","s3_server_key":"S3","map_id":""})");
  EXPECT_TRUE(m.has_collecttime());

  auto finished = meta_.log().Requests<meta_backend::FinishUplodRequest>("FinishUplod");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].meta().contentlength(), 300000);
  // The entity tag keeps its double quotes, and for an object sent in one piece it is the MD5 of
  // the content.
  EXPECT_EQ(finished[0].meta().etag(), "\"" + Md5Hex(data) + "\"");
  EXPECT_NE(put.err.find(path + " Upload success"), std::string::npos) << put.err;
  EXPECT_EQ(put.out.substr(0, 2), "\nD") << put.out;
  EXPECT_NE(put.out.find("\nMetaID: " + id + "\n"), std::string::npos) << put.out;
  EXPECT_NE(put.out.find("\nState: Ready\nMetaFile: \n"), std::string::npos) << put.out;
  // One leading line break plus the 14 lines of a record, Description to S3_Endpoint, as in the
  // `head` test.
  EXPECT_EQ(std::count(put.out.begin(), put.out.end(), '\n'), 15);
  // The secret key reaches the tool inside the token, so neither stream may show it.
  EXPECT_EQ(put.out.find(store_->sk()), std::string::npos);
  EXPECT_EQ(put.err.find(store_->sk()), std::string::npos);

  // Another client reads back exactly what was sent.
  std::string out;
  ASSERT_EQ(RunProgram(AwsArgs({"s3", "cp", "s3://robot-data/" + id + ".tar.gz", sb_.dir + "/by-aws"}), Aws(), &out), 0)
      << out;
  EXPECT_EQ(Md5Hex(ReadAll(sb_.dir + "/by-aws")), Md5Hex(data));

  // The record names no robot path, so the download is the meta id's tar.
  auto get = sb_.Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  // The bytes are saved as they were stored: the ".tar" name does not mean that anything was
  // packed or unpacked.
  EXPECT_EQ(ReadAll(sb_.dir + "/" + id + ".tar"), data);
  // 300000 / 1024 is 292.97, shown with one decimal as 293.0.
  EXPECT_EQ(get.out.rfind("Starting download, size: 293.0 kB\n", 0), 0u) << get.out;
  // Progress rewrites its line with a carriage return; the line break after it comes with the
  // finished state.
  EXPECT_NE(get.out.find("File size:300000 downloaded:300000 percentage:100.00%\r\n"), std::string::npos) << get.out;
  EXPECT_TRUE(get.out.ends_with("s3key:  " + id + ".tar.gz\ndownload success, path:  " + id + ".tar\n")) << get.out;
}

TEST_F(S3Commands, GetDownloadsWhatAnotherClientStored) {
  std::string data = Pattern(12 * 1024 * 1024 + 3, 9);  // three ranges, the last one short
  WriteAll(sb_.dir + "/src.bin", data);
  std::string out;
  ASSERT_EQ(RunProgram(AwsArgs({"s3", "cp", sb_.dir + "/src.bin", "s3://robot-data/other/x.bin"}), Aws(), &out), 0)
      << out;
  // The source goes away so that the later comparison can only read what the tool downloaded.
  std::filesystem::remove(sb_.dir + "/src.bin");
  const std::string id = "11111111-2222-4333-8444-555555555555";
  auto rec = Record(id, meta_backend::READY, "other/x.bin");
  // The folder name holds a dot on purpose. Cutting the path at its first dot would give
  // "/home/a.tar"; taking the last component and replacing its extension gives "x.tar" in the
  // sandbox.
  rec.set_metapath("/home/a.b/x.bag");
  meta_.AddRecord(rec);
  auto get = sb_.Run({"s3", "get", "-m", id});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(Md5Hex(ReadAll(sb_.dir + "/x.tar")), Md5Hex(data));
  EXPECT_FALSE(std::filesystem::exists("/home/a.tar"));
  // A READY record is fetched straight from the store, without asking the robot's agent.
  EXPECT_TRUE(agent_.log().Calls().empty());
}

TEST_F(S3Commands, HeadPrintsTheRecord) {
  const std::string id = "6f1c1e7a-1111-4000-8000-000000000001";
  meta_.AddRecord(Record(id, meta_backend::UPLOADING));
  auto r = sb_.Run({"s3", "head", "-m", id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Description: nightly run\nRobotID: " + std::string(kRobot) + "\nHostname: robot-7\nMetaID: " + id +
                       "\nMapID: m-1\nState: Uploading\nMetaFile: /data/bags/run1.bag\n"
                       "Collect_time: 2024-03-05 06:07:08\nEtag: \"e1\"\nContent_length: 5242880\nType: PICTURE\n"
                       "S3_Key: " +
                       id + ".tar.gz\nS3_Bucket: robot-data\nS3_Endpoint: " + store_->endpoint() + "\n");

  const std::string bad = "6f1c1e7a-1111-4000-8000-000000000002";
  auto rec = Record(bad, meta_backend::READY);
  // With extra fields that do not parse, the command must fail before it prints any part of the
  // record, hence the empty standard output.
  rec.set_expandfields("not json");
  meta_.AddRecord(rec);
  r = sb_.Run({"s3", "head", "-m", bad});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

TEST_F(S3Commands, ListPrintsTheTableAndStopsAtABadRow) {
  meta_.AddRecord(Record("6f1c1e7a-2222-4000-8000-000000000001", meta_backend::READY));
  auto r = sb_.Run({"s3", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto req = meta_.log().Requests<meta_backend::ListObjRequest>("ListObj");
  ASSERT_EQ(req.size(), 1u);
  // Without -r the request carries 16 zero bytes as the robot id; the two lines after it fix the
  // defaults for -l and -s.
  EXPECT_EQ(req[0].robotid().uuid(), std::string(16, '\0'));
  EXPECT_EQ(req[0].limitnum(), 20);
  EXPECT_EQ(req[0].sincetime(), 24);
  std::string rule(166, '-');
  std::string header =
      "| CollectTime          | description               | hostname          | meta_id                              "
      "| state   |       size | map_id                               \n";
  std::string row =
      "| 2024-03-05-06:07:08  | nightly run               | robot-7         | 6f1c1e7a-2222-4000-8000-000000000001 "
      "| Ready   |     5.0 MB | m-1                                  \n";
  EXPECT_EQ(r.out, rule + "\n" + header + row + rule + "\n");

  auto bad = Record("6f1c1e7a-2222-4000-8000-000000000002", meta_backend::READY);
  // An empty string is not valid JSON, so this second row cannot be shown.
  bad.set_expandfields("");
  meta_.AddRecord(bad);
  r = sb_.Run({"s3", "list", "-r", kRobot, "-l", "5", "-s", "48", "-b", "robot-data", "-d", "x"});
  EXPECT_EQ(r.status, 2);
  // Rows are written as they are formatted: the header and the good row are already out when the
  // bad one ends the command, and the closing rule is missing.
  EXPECT_EQ(r.out, rule + "\n" + header + row);
  req = meta_.log().Requests<meta_backend::ListObjRequest>("ListObj");
  // The log still holds the first run's request, so the second one is at index 1.
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(UUID::FromBytes(req[1].robotid().uuid())->String(), kRobot);
  EXPECT_EQ(req[1].limitnum(), 5);
  EXPECT_EQ(req[1].sincetime(), 48);
  EXPECT_EQ(req[1].s3bucket(), "robot-data");
  EXPECT_EQ(req[1].description(), "x");
}

TEST_F(S3Commands, GetFollowsTheRecordState) {
  // One row for each path through `get` without a download: INIT asks the robot to upload,
  // UPLOADING only reports, and READY with --retry asks again although the object is marked as
  // ready. A file that is gone from the robot is reported with status 0.
  struct Case {
    const char* name;
    meta_backend::ObjState state;
    bool retry;
    bool exist;
    bool asks_robot;
    std::string out;
  } cases[] = {
      {"init", meta_backend::INIT, false, true, true, kUploading},
      {"init, file gone", meta_backend::INIT, false, false, true, "文件已不存在\n"},
      {"uploading", meta_backend::UPLOADING, false, true, false, kUploading},
      {"ready with retry", meta_backend::READY, true, true, true, kUploading},
  };
  int n = 0;
  for (const auto& tc : cases) {
    std::string id = "6f1c1e7a-3333-4000-8000-00000000000" + std::to_string(++n);
    meta_.AddRecord(Record(id, tc.state));
    agent_.SetExist(tc.exist);
    // Calls from earlier rows stay in the log, so each row counts only what it added.
    size_t before = agent_.log().Calls().size();
    std::vector<std::string> args{"s3", "get", "-m", id};
    if (tc.retry) args.push_back("--retry");
    auto r = sb_.Run(args);
    ASSERT_EQ(r.status, 0) << tc.name << ": " << r.err;
    EXPECT_EQ(r.out, tc.out) << tc.name;
    auto calls = agent_.log().Calls();
    ASSERT_EQ(calls.size() - before, tc.asks_robot ? 1u : 0u) << tc.name;
    if (tc.asks_robot) {
      // The robot id travels as call metadata under "hostname", not in the request body.
      EXPECT_EQ(calls.back().Get("hostname"), kRobot);
      // The log keeps messages by their base type. The cast holds because the one call added by
      // this row is an UploadFile.
      const auto& up = static_cast<const robot_upload_data::UploadFileRequest&>(*calls.back().message);
      EXPECT_EQ(up.metapath(), "/data/bags/run1.bag");
      EXPECT_EQ(up.objkey(), id + ".tar.gz");
      EXPECT_EQ(up.s3token().bucket(), "robot-data");
      EXPECT_EQ(UUID::FromBytes(up.metaid().uuid())->String(), id);
    }
    EXPECT_FALSE(std::filesystem::exists(sb_.dir + "/run1.tar")) << tc.name;
  }

  // A robot that cannot be asked puts the record back to INIT.
  const std::string id = "6f1c1e7a-3333-4000-8000-000000000009";
  // The record starts as UPLOADING, so that the change back to INIT is visible; the -y below makes
  // the command ask the robot, which a plain `get` does not do in this state.
  meta_.AddRecord(Record(id, meta_backend::UPLOADING));
  agent_.log().SetFault("UploadFile", {grpc::StatusCode::UNAVAILABLE, "robot offline"});
  auto r = sb_.Run({"s3", "get", "-m", id, "-y"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("robot offline"), std::string::npos) << r.err;
  auto updates = meta_.log().Requests<meta_backend::UpdateStateRequest>("UpdateState");
  // The log covers the whole test, so a count of one also shows that none of the rows above sent a
  // state update.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].state(), meta_backend::INIT);
  EXPECT_EQ(meta_.Record(updates[0].metaid().uuid()).state(), meta_backend::INIT);
}

TEST_F(S3Commands, AFailedDownloadLeavesNoFile) {
  const std::string id = "6f1c1e7a-4444-4000-8000-000000000001";
  // The record claims READY but nothing is stored under this key, so the failure comes from the
  // store and not from the record's state.
  meta_.AddRecord(Record(id, meta_backend::READY, "no/such/object"));
  auto r = sb_.Run({"s3", "get", "-m", id});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("failed to download file, "), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(sb_.dir)) left.push_back(e.path().filename());
  // Both names matter: ".part" is the download in progress and ".tar" the finished one.
  for (const auto& name : left) EXPECT_FALSE(name.ends_with(".tar") || name.ends_with(".part")) << name;
}

TEST_F(S3Commands, Lists3NamesServersWithoutTheirKeys) {
  auto r = sb_.Run({"s3", "lists3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so no further field of the token can be printed without failing
  // here.
  EXPECT_EQ(r.out, "S3\nBucket:  robot-data\nEndpoint:  " + store_->endpoint() + "\n");
  EXPECT_EQ(r.out.find(store_->ak()), std::string::npos);
}

TEST_F(S3Commands, BadMetaIdsStopBeforeAnyCall) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"s3", "head", "-m", "nope"},
                                               {"s3", "get", "-m", "1234"},
                                               {"s3", "list", "-r", "robot-7"}}) {
    auto r = sb_.Run(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_FALSE(r.err.empty());
  }
  // Checked once after all three commands: an id that does not parse must be refused before the
  // metadata service hears of it.
  EXPECT_TRUE(meta_.log().Calls().empty());
  auto missing = sb_.Run({"s3", "head"});
  // A missing -m is caught by the parser, which names the flag by its long form.
  EXPECT_NE(missing.err.find("required flag(s) \"metaid\" not set"), std::string::npos) << missing.err;
}

// A robot path with a control byte must not name the download: before the
// check, "/data/.bashrc\0" wrote ".bashrc" (the name is cut at the NUL).
TEST_F(S3Commands, ARobotPathWithAControlByteIsRefusedBeforeAnyWrite) {
  std::string data = Pattern(1000, 3);
  std::string out;
  WriteAll(sb_.dir + "/src.bin", data);
  ASSERT_EQ(RunProgram(AwsArgs({"s3", "cp", sb_.dir + "/src.bin", "s3://robot-data/ctl/x.bin"}), Aws(), &out), 0)
      << out;
  // Removed before the entries are counted, so the count taken below is that of a folder without
  // downloads.
  std::filesystem::remove(sb_.dir + "/src.bin");
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(sb_.dir), std::filesystem::directory_iterator());
  };
  const auto before = entries();
  // The length 14 covers the 13 visible characters and the NUL; built from the literal alone, the
  // string would end before it. The plain path stays last, because its download adds a file and
  // would upset the entry count for any path after it.
  const std::string paths[] = {std::string("/data/.bashrc\0", 14), "/data/run\n1.bag", "/data/\x1b[2Jrun.bag",
                               "/data/run\x7f.bag", "/data/.bashrc"};
  int n = 0;
  for (const std::string& meta_path : paths) {
    std::string id = "6f1c1e7a-5555-4000-8000-00000000000" + std::to_string(++n);
    auto rec = Record(id, meta_backend::READY, "ctl/x.bin");
    rec.set_metapath(meta_path);
    meta_.AddRecord(rec);
    auto r = sb_.Run({"s3", "get", "-m", id});
    if (meta_path == "/data/.bashrc") {  // the same record under a plain path downloads
      ASSERT_EQ(r.status, 0) << r.err;
      // A leading dot does not start an extension: ".bashrc" is kept whole and becomes
      // ".bashrc.tar", while "run1.bag" becomes "run1.tar".
      EXPECT_EQ(ReadAll(sb_.dir + "/.bashrc.tar"), data);
      continue;
    }
    EXPECT_EQ(r.status, 2) << Quote(meta_path);
    EXPECT_NE(r.err.find("holds a control character"), std::string::npos) << r.err;
    // The refusal comes before the download is announced, although the object exists and could be
    // fetched.
    EXPECT_EQ(r.out.find("Starting download"), std::string::npos) << r.out;
    EXPECT_EQ(entries(), before) << Quote(meta_path);
  }
}

// A store that takes the connection and then says nothing: the command gives
// up once nothing moved for the stall limit of the settings, and leaves no
// file behind. A limit that is not a number is refused.
TEST_F(S3Commands, ASilentStoreEndsTheCommand) {
  SilentServer silent;
  AddSilentStore(silent);
  // Replaces the file from SetUp with limits of one second, so that each command gives up soon.
  sb_.WriteDeployment(Sandbox::DeploymentFor(server_.target(), TestPki().ca_cert_path,
                                             "http:\n  connect_timeout: 1\n  stall_timeout: 1\n"));
  const std::string id = "6f1c1e7a-6666-4000-8000-000000000001";
  auto rec = Record(id, meta_backend::READY);
  // `get` takes the store's address from the record, whereas `put` gets it through the server key
  // "SILENT", so both have to point to the silent server.
  rec.set_s3endpoint(silent.endpoint());
  meta_.AddRecord(rec);
  std::string path = sb_.dir + "/small.bag";
  WriteAll(path, Pattern(1000));
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {{"get", {"s3", "get", "-m", id}}, {"put", {"s3", "put", "-f", path, "-s", "SILENT"}}};
  for (const auto& tc : cases) {
    size_t accepted = silent.accepted();
    auto r = sb_.Run(tc.args, "", 120);
    EXPECT_EQ(r.status, 2) << tc.name << ": " << r.err;
    // This is libcurl's wording for a transfer below its speed limit, which tells a stall from a
    // refused or timed-out connection.
    EXPECT_NE(r.err.find("Operation too slow"), std::string::npos) << tc.name << ": " << r.err;
    // A higher count shows that the command did connect, so the failure was not an earlier one.
    EXPECT_GT(silent.accepted(), accepted) << tc.name;
    EXPECT_TRUE(FilesEndingIn(".part").empty()) << tc.name;
    EXPECT_TRUE(FilesEndingIn(".tar").empty()) << tc.name;
  }
  // Comes last because every later `get` in this sandbox would fail on the setting.
  sb_.WriteDeployment(
      Sandbox::DeploymentFor(server_.target(), TestPki().ca_cert_path, "http:\n  stall_timeout: soon\n"));
  auto r = sb_.Run({"s3", "get", "-m", id});
  EXPECT_EQ(r.status, 2);
  // The message must name the setting by its full path, so that a user can find it in the
  // deployment file.
  EXPECT_NE(r.err.find("\"http.stall_timeout\""), std::string::npos) << r.err;
}

// SIGINT, SIGTERM and SIGHUP during `put` remove the archive being packed in
// /tmp, and during `get` the download not yet complete; the signal then ends
// the tool as it would have.
TEST_F(S3Commands, ASignalRemovesTheFilesInTheMaking) {
  SilentServer silent;  // keeps every transfer waiting
  AddSilentStore(silent);
  std::string big = sb_.dir + "/big.bag";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    // 100 MiB. ftruncate sets the size without writing data, so the file is made at once and takes
    // hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, 104857600), 0);  // packed from this size on
    ::close(fd);
  }
  const std::string id = "6f1c1e7a-7777-4000-8000-000000000001";
  auto rec = Record(id, meta_backend::READY);
  rec.set_s3endpoint(silent.endpoint());
  meta_.AddRecord(rec);
  // Waits (up to a bound) until the file named by `find` exists.
  auto await = [](const std::function<std::string()>& find) {
    // 600 rounds of 50 ms, about 30 seconds; after that an empty string tells the caller that no
    // file came.
    for (int i = 0; i < 600; i++) {
      std::string f = find();
      if (!f.empty() && std::filesystem::exists(f)) return f;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // Taken before the start, so that the archive of this round is not confused with one from an
    // earlier signal.
    size_t prepared = meta_.log().Requests<meta_backend::PrepareUploadRequest>("PrepareUpload").size();
    auto put = sb_.Start({"s3", "put", "-f", big, "-s", "SILENT"});
    // The return type is spelled out because the branches give a literal and a std::string, which
    // would not deduce to one type.
    std::string archive = await([&]() -> std::string {
      auto reqs = meta_.log().Requests<meta_backend::PrepareUploadRequest>("PrepareUpload");
      if (reqs.size() <= prepared) return "";
      // The archive in /tmp is named by the meta id alone, which the test can learn only from the
      // request. The request may arrive before the file exists, so await also checks for the file.
      return "/tmp/" + UUID::FromBytes(reqs.back().meta().metaid().uuid())->String();
    });
    ASSERT_FALSE(archive.empty()) << "no archive appeared (signal " << sig << ")";
    ::kill(put->pid(), sig);
    auto r = put->Finish(60);
    // The shell's convention for death by a signal: 130 for SIGINT, 143 for SIGTERM and 129 for
    // SIGHUP. A tool that cleaned up and then exited normally would fail here.
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_FALSE(std::filesystem::exists(archive)) << archive << " stayed after signal " << sig;

    auto get = sb_.Start({"s3", "get", "-m", id});
    std::string part = await([&]() -> std::string {
      auto found = FilesEndingIn(".part");
      // The partial file is found by its suffix, not by a known name. Taking the first match is
      // enough because each round checks that none is left.
      return found.empty() ? "" : sb_.dir + "/" + found.front();
    });
    ASSERT_FALSE(part.empty()) << "no download appeared (signal " << sig << ")";
    ::kill(get->pid(), sig);
    r = get->Finish(60);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(FilesEndingIn(".part").empty()) << "signal " << sig;
  }
  // The cleanup must remove only what the tool made, never the file the user asked to upload.
  EXPECT_TRUE(std::filesystem::exists(big));
}

}  // namespace
}  // namespace tallowin
