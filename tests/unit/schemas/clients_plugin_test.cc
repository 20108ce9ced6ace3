// The typed clients' protoc plugin run as the build runs it, on a small
// schema file of the test's own: which methods get an operation, how a
// streaming one is left to the hand-written code, and what it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace tallowin::schemas {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own: SetUp writes the probe schema, Run writes the service
// list and calls protoc on both, and Read fetches what was generated under out. Read gives an
// empty string for a file that could not be opened, so a search for expected text then fails.
class ClientsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // use the same path in turn, with TearDown emptying it in between.
    dir_ = fs::path(::testing::TempDir()) / ("clients_plugin_" + std::to_string(getpid()));
    // protoc does not create the directory named as its output, so out has to exist before Run.
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "cloud");
    // Between them the methods cover a plain unary call, a stream both ways, and a reply type from
    // an imported file. The second service is there to show that only listed services get a
    // client.
    Write("cloud/probe.proto",
          "syntax = \"proto3\";\npackage probe.v1;\nimport \"google/protobuf/empty.proto\";\n"
          "message Req { string name = 1; }\nmessage Resp {}\n"
          "service Svc {\n"
          "  rpc Get(Req) returns (Resp);\n"
          "  rpc Watch(stream Req) returns (stream Resp);\n"
          "  rpc Put(Req) returns (google.protobuf.Empty);\n"
          "  rpc Del(Req) returns (Resp);\n"
          "}\n"
          "service Other { rpc Ping(Req) returns (Resp); }\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, closed at the end of the statement, so the content is on disk
  // before protoc is started.
  void Write(const std::string& rel, const std::string& content) { std::ofstream(dir_ / rel) << content; }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir_ / rel);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Runs protoc with the plugin over the probe file and the given list;
  // returns what it printed, *status its exit.
  std::string Run(const std::string& list, int* status) {
    // A later Run in the same test replaces the list but does not clear out. Its generated files
    // overwrite those of the run before.
    Write("list.txt", list);
    // The plugin's name after protoc-gen- decides the flag, hence --clients_out. In that flag the
    // part before the colon is the parameter handed to the plugin and the part after it is the
    // output directory. Standard error is folded in so that refusals can be matched in the
    // returned text.
    std::string cmd = std::string(TALLOWIN_PROTOC) + " -I" + dir_.string() +
                      " --plugin=protoc-gen-clients=" + TALLOWIN_CLIENTS_PLUGIN +
                      " --clients_out=services=" + (dir_ / "list.txt").string() + ":" + (dir_ / "out").string() +
                      " cloud/probe.proto 2>&1";
    return testing::RunCommand("cd " + dir_.string() + " && " + cmd, status);
  }

  fs::path dir_;
};

TEST_F(ClientsPlugin, OneOperationPerListedMethodInTheServicesOrder) {
  struct Case {
    const char* list;
    std::vector<std::string> operations;  // in order, each with its constant
    std::vector<std::string> absent;
  };
  // The first list keeps the stream and so names its header, with a comment and a blank line to be
  // skipped. The second drops methods with a minus, and without Watch no header is needed. The
  // third keeps just the methods marked with a plus: "+Del +Get" still yields Get before Del, the
  // service's order.
  const Case cases[] = {
      {"# a comment\n\ncloud/probe.proto Svc streams=probe/streams.h\n", {"Get", "Watch", "Put", "Del"}, {"Ping"}},
      {"cloud/probe.proto Svc -Watch -Del\n", {"Get", "Put"}, {"Watch", "Del", "streams.h"}},
      {"cloud/probe.proto Svc +Del +Get\ncloud/probe.proto Other\n", {"Get", "Del", "Ping"}, {"Put", "Watch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    int status = 0;
    std::string out = Run(c.list, &status);
    ASSERT_EQ(status, 0) << out;
    std::string h = Read("out/cloud/probe.client.h");
    std::string cc = Read("out/cloud/probe.client.cc");
    // Position of the previous operation in the header. Each one must be found further on, so Get,
    // Del, Ping passes only in that order.
    size_t last = 0;
    for (const std::string& op : c.operations) {
      std::string svc = op == "Ping" ? "Other" : "Svc";
      // The constant holds the gRPC path of the method, for example kSvcGet is
      // "/probe.v1.Svc/Get".
      EXPECT_NE(h.find("inline constexpr char k" + svc + op + "[] = \"/probe.v1." + svc + "/" + op + "\";"),
                std::string::npos)
          << op << "\n"
          << h;
      size_t at = h.find(" " + op + "(const CallContext& ctx");
      ASSERT_NE(at, std::string::npos) << op << "\n" << h;
      EXPECT_GT(at, last) << op << " is out of the service's order";
      last = at;
    }
    // The whole header is searched, so a dropped method may not be left behind in a constant
    // either.
    for (const std::string& gone : c.absent) EXPECT_EQ(h.find(gone), std::string::npos) << gone << "\n" << h;
  }
  // The last run: each unary operation is the shared call on its stub method.
  std::string cc = Read("out/cloud/probe.client.cc");
  // The match covers line breaks and spacing too, so a change to the plugin's layout has to be
  // made here as well.
  EXPECT_NE(cc.find("CallResult<::probe::v1::Resp> SvcClient::Get(const CallContext& ctx, const ::probe::v1::Req& "
                    "req) {\n  return Unary(*stub_, &::probe::v1::Svc::Stub::Get, ctx, req);\n}"),
            std::string::npos)
      << cc;
  EXPECT_NE(cc.find("std::unique_ptr<OtherClient> NewOtherClient(std::shared_ptr<grpc::Channel> channel)"),
            std::string::npos);
}

TEST_F(ClientsPlugin, AStreamingOperationIsDeclaredForTheHandWrittenCode) {
  int status = 0;
  std::string out = Run("cloud/probe.proto Svc streams=probe/streams.h\n", &status);
  ASSERT_EQ(status, 0) << out;
  std::string h = Read("out/cloud/probe.client.h");
  EXPECT_NE(h.find("#include \"probe/streams.h\""), std::string::npos) << h;
  // Watch takes the context alone and hands back a stream object. Since the name must not occur
  // anywhere in the generated .cc, its definition has to come from elsewhere.
  EXPECT_NE(h.find("CallResult<std::shared_ptr<WatchStream>> Watch(const CallContext& ctx);"), std::string::npos) << h;
  EXPECT_NE(h.find("CallResult<::google::protobuf::Empty> Put("), std::string::npos) << h;
  EXPECT_EQ(Read("out/cloud/probe.client.cc").find("Watch"), std::string::npos);
}

TEST_F(ClientsPlugin, RefusesNamesTheSchemasDoNotHave) {
  struct Case {
    const char* list;
    const char* error;
  };
  const Case cases[] = {
      {"cloud/probe.proto Nope\n", "list.txt:1: cloud/probe.proto declares no service Nope"},
      {"cloud/probe.proto Svc -Watch -Nope\n", "list.txt:1: probe.v1.Svc has no method Nope"},
      {"cloud/probe.proto Svc +Nope\n", "list.txt:1: probe.v1.Svc has no method Nope"},
      {"cloud/probe.proto Svc\n", "list.txt:1: probe.v1.Svc.Watch streams: name the header of its stream type"},
      {"cloud/other.proto Svc\n", "list.txt:1: cloud/other.proto is not among the files protoc was given"},
      {"cloud/probe.proto Other\ncloud/probe.proto Other\n", "list.txt:2: two clients are named OtherClient"},
      {"cloud/probe.proto\n", "list.txt:1: a service name must follow the file"},
      {"cloud/probe.proto Other streams\n", "list.txt:1: unknown word streams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    int status = 0;
    std::string out = Run(c.list, &status);
    EXPECT_NE(status, 0);
    // A substring is enough, as protoc may print text of its own around the plugin's error.
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace tallowin::schemas
