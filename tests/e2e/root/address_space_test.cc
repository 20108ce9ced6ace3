// Every kind of command through the built binary under a limit of 1 GiB of
// address space (`ulimit -v 1048576`, as shared hosts and build sandboxes
// set it): each ends with its normal result or its clear error. A command
// that starts gRPC's threads used to never end in about one run of two, so
// those run ten times each; a hang shows as a run killed after 30 s (a bound
// only a hang reaches, not a measure of speed).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"
#include "tools/platform/fakes/config_manage_fake.h"
#include "tools/platform/fakes/meta_backend_fake.h"
#include "tools/platform/fakes/operate_map_server_fake.h"
#include "tools/platform/fakes/robot_api_server_fake.h"

namespace tallowin::testing {
namespace {

constexpr size_t kLimit = size_t{1} << 30;
constexpr int kHang = 30;
const char kCustomer[] = "c0000000-0000-4000-8000-000000000001";
const char kFirstId[] = "c04f1900-0000-4000-8000-000000000001";  // the configuration fake's first

class AddressSpace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = new s3::S3rver({"robot-data"}); }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }

  void SetUp() override {
    meta_backend::S3Token token;
    token.set_ak(store_->ak());
    token.set_sk(store_->sk());
    token.set_endpoint(store_->endpoint());
    token.set_bucket("robot-data");
    meta_.AddServer("S3", token);
    server_ = std::make_unique<TestGrpcServer>(true, &TestPki());
    for (grpc::Service* s : std::initializer_list<grpc::Service*>{&config_, &api_, &maps_, &meta_}) {
      server_->Register(s);
    }
    server_->Start();
    served_.WriteDeployment(Sandbox::DeploymentFor(server_->target(), TestPki().ca_cert_path));
    // Port 1 of the loopback refuses connections.
    refused_.WriteDeployment(Sandbox::DeploymentFor("127.0.0.1:1", TestPki().ca_cert_path));
    for (Sandbox* sb : {&served_, &refused_}) {
      sb->WriteEnvYaml("TESTING");
      sb->address_space = kLimit;
    }
  }

  std::string File(const std::string& name, const std::string& content) {
    std::string path = served_.dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs args `runs` times; every run must end with status and print want
  // (on either stream).
  static void Expect(const Sandbox& sb, const std::vector<std::string>& args, int runs, int status,
                     const std::string& want) {
    for (int i = 0; i < runs; ++i) {
      ToolResult r = sb.Run(args, "", kHang);
      ASSERT_NE(r.status, 128 + SIGKILL) << args[0] << " " << args[1] << " hung in run " << i + 1;
      ASSERT_EQ(r.status, status) << args[0] << " " << args[1] << ", run " << i + 1 << "\n" << r.err;
      ASSERT_NE((r.out + r.err).find(want), std::string::npos) << r.out << r.err;
    }
  }

  static s3::S3rver* store_;
  platform::fakes::ConfigManageFake config_;
  platform::fakes::RobotApiServerFake api_;
  platform::fakes::OperateMapServerFake maps_;
  platform::fakes::MetaBackendFake meta_;
  std::unique_ptr<TestGrpcServer> server_;
  Sandbox served_, refused_;
};

s3::S3rver* AddressSpace::store_ = nullptr;

TEST_F(AddressSpace, CommandsEndWithTheirResult) {
  const std::string comma = File("comma.yaml", ",");
  const std::string value = File("value.yaml", "speed: 3\nname: alpha\n");
  struct Case {
    const Sandbox& sb;
    std::vector<std::string> args;
    int runs;
    int status;
    std::string want;
  } cases[] = {
      {served_, {"tree"}, 1, 0, "tallowin-cli"},
      {served_, {"--help"}, 1, 0, "Usage:"},
      {served_, {"env", "get"}, 1, 0, "TESTING"},
      // The connection is made before the value file is read.
      {refused_, {"config", "label", "create", "-n", "x", "-p", comma}, 10, 2, "unexpected \",\""},
      {refused_, {"config", "label", "list"}, 10, 2, "Connection refused"},
      {served_, {"config", "label", "create", "-n", "x", "-p", value}, 1, 0, "labelId:"},
      {served_, {"config", "label", "update", "-l", kFirstId, "-n", "y", "-p", value}, 10, 0, "LabelName:  y"},
      {served_, {"config", "label", "list"}, 10, 0, "Label_Name"},
      {served_, {"customer", "-c", kCustomer, "map", "list"}, 10, 0, "NEXT OFFSET"},
      {served_, {"s3", "lists3"}, 1, 0, "S3"},
  };
  for (const auto& c : cases) Expect(c.sb, c.args, c.runs, c.status, c.want);
}

// A value file holding an integer of 200,000 hexadecimal digits: GMP ran out
// of memory and aborted the process.
TEST_F(AddressSpace, ALongHexadecimalIntegerIsConverted) {
  const std::string big = File("big.yaml", "a: 0x" + std::string(200000, 'f') + "\n");
  Expect(served_, {"config", "label", "create", "-n", "big", "-p", big}, 1, 0, "labelId:");
  auto labels = config_.Labels();
  ASSERT_EQ(labels.size(), 1u);
  // 16^200000 - 1 has 240824 decimal digits.
  EXPECT_EQ(labels[0].value().size(), std::string(R"({"a":})").size() + 240824);
}

// An upload and a download: libcurl's and the transfers' threads beside
// gRPC's.
TEST_F(AddressSpace, TransfersEndWithTheirResult) {
  std::filesystem::create_directories(served_.dir + "/data");
  const std::string data = s3::Pattern(3 << 20, 5);
  s3::WriteAll(served_.dir + "/data/run1.bag", data);
  Expect(served_, {"s3", "put", "-f", served_.dir + "/data/run1.bag", "-t", "ROSBAG", "-d", "nightly"}, 1, 0,
         "Upload success");
  auto prepared = meta_.log().Requests<meta_backend::PrepareUploadRequest>("PrepareUpload");
  ASSERT_EQ(prepared.size(), 1u);
  std::string id = UUID::FromBytes(prepared[0].meta().metaid().uuid())->String();
  Expect(served_, {"s3", "get", "-m", id}, 1, 0, "download success");
  EXPECT_EQ(s3::Md5Hex(s3::ReadAll(served_.dir + "/" + id + ".tar")), s3::Md5Hex(data));
}

}  // namespace
}  // namespace tallowin::testing
