// The frame's protoc plugin run as the build runs it, on small schema files
// of the test's own: what it refuses fails the build with a message naming
// the file, the method and the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"

namespace tallowin::schemas {
namespace {

namespace fs = std::filesystem;

// Runs the real protoc with the frame plugin on schemas written to a scratch directory. The tests
// then check the exit status, the printed text and, for a good schema, the files left under out/.
class FramePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests in one process share
    // the path, so each depends on TearDown having removed what the one before wrote.
    dir_ = fs::path(::testing::TempDir()) / ("frame_plugin_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "out");
    // An ofstream creates no directories, so this one must exist before WriteProbe runs, just as
    // protoc needs out/ to exist.
    fs::create_directories(dir_ / "cloud");
    // Lists cloud/probe.proto by its bare name and no other cloud file, which is what makes
    // stray.proto a refusal below.
    Write("order.txt", "# order\nprobe\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& rel, const std::string& content) { std::ofstream(dir_ / rel) << content; }

  // A cloud file with one method bound to `verb: "path"` and the given body.
  void WriteProbe(const std::string& binding) {
    Write("cloud/probe.proto",
          "syntax = \"proto3\";\npackage probe;\nimport \"google/api/annotations.proto\";\n"
          "message Inner { string id = 1; }\n"
          "message Req { string name = 1; Inner inner = 2; repeated Inner many = 3; }\n"
          "message Resp {}\n"
          "service Svc {\n  rpc Get(Req) returns (Resp) { option (google.api.http) = { " +
              binding + " }; }\n}\n");
  }

  // Runs protoc with the plugin; returns what it printed, *status its exit.
  std::string Run(const std::string& files, int* status) {
    // protoc splits the value of --frame_out at the colon: the part before it reaches the plugin
    // as its parameter, the part after is the output directory. The second -I finds the google/api
    // import, and 2>&1 puts error messages into the returned text.
    std::string cmd = std::string(TALLOWIN_PROTOC) + " -I" + dir_.string() + " -I" + TALLOWIN_SOURCE_DIR +
                      "/schemas --plugin=protoc-gen-frame=" + TALLOWIN_FRAME_PLUGIN +
                      " --frame_out=cloud_order=" + (dir_ / "order.txt").string() + ":" + (dir_ / "out").string() +
                      " " + files + " 2>&1";
    return testing::RunCommand("cd " + dir_.string() + " && " + cmd, status);
  }

  fs::path dir_;
};

TEST_F(FramePlugin, WritesTheFrameOfGoodFiles) {
  WriteProbe("get: \"/v1/{inner.id}/items\"");
  int status = 0;
  std::string out = Run("cloud/probe.proto", &status);
  ASSERT_EQ(status, 0) << out;
  std::ifstream data(dir_ / "out/schemas/frame_data.cc");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("void file_cloud_probe_proto_init()"), std::string::npos);
  // Characters that cannot stand in an identifier appear as their hex codes: "/" is _2f and "." is
  // _2e.
  EXPECT_NE(text.find("descriptor_table_cloud_2fprobe_2eproto"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "out/schemas/frame_files.h"));
}

TEST_F(FramePlugin, RefusesWhatWouldBreakTheTables) {
  struct Case {
    const char* binding;
    const char* error;
  };
  // Byte offsets count from 0 in the template: in "/v1//items" the slashes stand at 0, 3 and 4, so
  // the empty segment is at 4. The many.id row fails although both names exist, because many is
  // repeated.
  const Case cases[] = {
      {"get: \"/v1//items\"", "cloud/probe.proto: probe.Svc.Get: template \"/v1//items\": empty segment at byte 4"},
      {"get: \"v1/items\"", "probe.Svc.Get: template \"v1/items\": a template begins with \"/\" at byte 0"},
      {"post: \"/v1/{nope}\" body: \"*\"", "probe.Svc.Get: POST \"/v1/{nope}\": probe.Req has no field nope"},
      {"get: \"/v1/{inner.nope}\"", "probe.Svc.Get: GET \"/v1/{inner.nope}\": probe.Req has no field inner.nope"},
      {"get: \"/v1/{many.id}\"", "probe.Svc.Get: GET \"/v1/{many.id}\": probe.Req has no field many.id"},
      {"post: \"/v1/items\" body: \"nope\"", "probe.Svc.Get: POST \"/v1/items\": probe.Req has no body field nope"},
      {"body: \"*\"", "probe.Svc.Get: an HTTP rule without a method and path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    WriteProbe(c.binding);
    int status = 0;
    std::string out = Run("cloud/probe.proto", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
  }
}

TEST_F(FramePlugin, RefusesACloudFileOutsideTheOrderList) {
  WriteProbe("get: \"/v1/items\"");
  // The file is valid and has no service, so its absence from order.txt is the one thing left to
  // refuse.
  Write("cloud/stray.proto", "syntax = \"proto3\";\npackage stray;\nmessage M {}\n");
  int status = 0;
  std::string out = Run("cloud/probe.proto cloud/stray.proto", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("cloud/stray.proto: not in the cloud order list"), std::string::npos) << out;
}

}  // namespace
}  // namespace tallowin::schemas
