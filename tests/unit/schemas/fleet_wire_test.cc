// Wire bytes and JSON of the fleet messages at their sharp edges, checked
// against fixed bytes and against Python's protobuf, a second implementation
// that reads the same registered descriptors.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/pki.h"

namespace {

namespace pb = google::protobuf;
using tallowin::testing::Hex;
using tallowin::testing::Unhex;

// Checks that a fixed list of fleet messages has stable wire bytes and JSON. Messages are built by
// type name through reflection, from the descriptors linked into the test, so no generated class
// is named here. One test takes each case from text form to bytes and back. Another hands the same
// types and bytes, with the descriptors they need, to a Python script and compares its re-encoded
// bytes and JSON with the C++ results. The remaining test covers oneof replacement, the names of
// zero enum values and an enum number that has no name.
struct WireCase {
  const char* type;
  const char* text;  // the message in text form; nullptr: decode `hex` instead
  const char* hex;   // the wire bytes, deterministic order
  const char* json;  // the canonical JSON, "" when not checked
};

const std::vector<WireCase>& Cases() {
  // Both table-driven tests walk this one list. The Python test also relies on its order, because
  // it pairs output lines with cases by position.
  static const std::vector<WireCase> cases = {
      // A DATA frame with empty data still carries the member: "22 00".
      {"robot_pty.PtyMsg", "type: DATA data: \"\"", "08052200", R"({"type":"DATA","data":""})"},
      {"robot_pty.PtyMsg", "", "", "{}"},
      {"robot_pty.PtyMsg", "type: WINCH win { rows: 24 cols: 80 }", "08062a0408181050", ""},
      {"robot_pty.CreateSessionsRequest", "envs { key: \"TERM\" value: \"\" }", "0a080a045445524d1200",
       R"({"envs":{"TERM":""}})"},
      // Packed doubles: one key, one length, the values back to back.
      {"robot_ping.JointAngle", "angle: 1 angle: 2.5", "0a10000000000000f03f0000000000000440", R"({"angle":[1,2.5]})"},
      {"robot_ping.MainArmRequestMsg",
       "RequestType: ForceFeedback forceFeedback { time_sec: 7 Force { x: 1 } } timestamp: 9",
       "0805220d0807120909000000000000f03f3009", ""},
      // Fields go out by number although `id` (6) is declared first.
      {"robot_tunnel.Tunnel", "id { uuid: \"ab\" } peer { port: 22 }", "0a02101632040a026162",
       R"({"id":{"uuid":"YWI="},"peer":{"port":22}})"},
      {"robot_tunnel.StreamDesc", "name: \"Attach\" ServerStreams: true ClientStreams: true",
       "0a064174746163681001"
       "1801",
       R"({"name":"Attach","ServerStreams":true,"ClientStreams":true})"},
      {"config_manage.RobotConfigsVersion", "Id { uuid: \"\\001\" } version: \"v2\"", "0a030a010112027632",
       R"({"Id":{"uuid":"AQ=="},"version":"v2"})"},
      // An update without a value file: the empty value is absent.
      {"config_manage.UpdateLabelValueRequest", "labelName: \"x\" value: \"\"", "120178", R"({"labelName":"x"})"},
      {"config_manage.ListConfigFileRequest", "", "", "{}"},
      {"ota_server.GetChannelListReq", "", "", "{}"},
      {"ota_server.GetUpgradeHistoryReq", "robot_uuid: \"r\"", "0a0172", R"({"robotUuid":"r"})"},
      {"ota_server.Module", "name: \"m\" type: Body", "0a016d", R"({"name":"m"})"},
      {"ota_server.Module", "type: Embedded", "1801", R"({"type":"Embedded"})"},
      // A module type the enum does not declare survives decoding and encoding.
      {"ota_server.Module", nullptr, "1807", R"({"type":7})"},
      {"meta_backend.Metadata", "expandFields: \"{}\"", "62027b7d", R"({"expandFields":"e30="})"},
      {"robot_data_sync.SyncData", "DeviceVersion: ROBOT_VERSION_UNKNOWN BoardType: BOARD_AI EnvStatus: STATUS_QA_TEST",
       "18ffff0320022803",
       R"({"DeviceVersion":"ROBOT_VERSION_UNKNOWN","BoardType":"BOARD_AI","EnvStatus":"STATUS_QA_TEST"})"},
      {"robot_api_server.WatchEvent", "seq: 1 robot_id: \"r\"",
       "08014201"
       "72",
       R"({"seq":"1","robotId":"r"})"},
      {"robot_api_server.WatchACK", "ack: 3 status: AckStatusAccepted robot_id: \"r\"", "080310011a0172",
       R"({"ack":"3","status":"AckStatusAccepted","robotId":"r"})"},
      // Field 255 takes a two-byte key, fa 0f.
      {"robot_api_server.GenRobotInitConfigResp", "Auth: \"\\001\"", "fa0f0101", ""},
  };
  return cases;
}

// Deterministic mode sorts map entries by key, so a message with a map gives the same bytes on
// each run and can be compared with a fixed string.
std::string Serialize(const pb::Message& m) {
  std::string out;
  pb::io::StringOutputStream stream(&out);
  pb::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  m.SerializeToCodedStream(&coded);
  // The string stream grows its buffer ahead of the data. Trim hands the unused tail back, so it
  // has to run before the string is returned, or the result could carry extra bytes.
  coded.Trim();
  return out;
}

// A failed conversion is recorded without ending the test, since the fatal ASSERT macros cannot be
// used in a function that returns a value.
std::string Json(const pb::Message& m) {
  std::string out;
  EXPECT_TRUE(pb::util::MessageToJsonString(m, &out).ok());
  return out;
}

// The factory owns the prototypes and the type data behind each message it makes, so it must
// outlive them all. A function-local static does that, and it also gives two messages of one type
// the same descriptor.
pb::DynamicMessageFactory& Factory() {
  static pb::DynamicMessageFactory factory(pb::DescriptorPool::generated_pool());
  return factory;
}

// Takes the full name with its package, such as "robot_pty.PtyMsg", and returns null when no such
// type is linked in. The caller owns the message.
std::unique_ptr<pb::Message> New(const char* type) {
  const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(Factory().GetPrototype(d)->New());
}

TEST(FleetWire, MessagesEncodeToTheirGoldenBytesAndBack) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(std::string(c.type) + " " + c.hex);
    auto m = New(c.type);
    // This also covers the second New below, which looks up the same name.
    ASSERT_NE(m, nullptr);
    if (c.text != nullptr) {
      ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, m.get()));
      EXPECT_EQ(Hex(Serialize(*m)), c.hex);
    }
    auto back = New(c.type);
    ASSERT_TRUE(back->ParseFromString(Unhex(c.hex)));
    // Re-encoding what was decoded shows that nothing is lost. For "1807", key 18 is field 3 as a
    // varint and 7 is a number without a name, and both must come out again.
    EXPECT_EQ(Hex(Serialize(*back)), c.hex);
    // Without text nothing was filled into m, so there is no message to compare the decoded one
    // with.
    if (c.text != nullptr) {
      EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*m, *back));
    }
    if (*c.json) {
      // Both sides are parsed first, so key order and spacing do not matter and numbers compare by
      // value.
      EXPECT_EQ(nlohmann::json::parse(Json(*back)), nlohmann::json::parse(c.json));
    }
  }
}

TEST(FleetWire, FramesAndEnumsReadAsDefined) {
  auto frame = New("robot_pty.PtyMsg");
  const auto* d = frame->GetDescriptor();
  const auto* r = frame->GetReflection();
  r->MutableMessage(frame.get(), d->FindFieldByName("win"));
  // Both fields belong to the oneof "msg", so setting the second clears the first.
  r->SetString(frame.get(), d->FindFieldByName("data"), "x");
  EXPECT_FALSE(r->HasField(*frame, d->FindFieldByName("win"))) << "data replaced win";
  EXPECT_EQ(r->GetOneofFieldDescriptor(*frame, d->FindOneofByName("msg"))->name(), "data");
  // The type was never set, so reflection reports the enum's default, whose name is ERROR.
  EXPECT_EQ(r->GetEnum(*frame, d->FindFieldByName("type"))->name(), "ERROR");

  auto big = New("robot_pty.PtyMsg");
  // The length 1024 needs a two-byte varint, 80 08, and a run of 0xab is not valid UTF-8, so the
  // payload has to pass through as raw bytes.
  big->GetReflection()->SetString(big.get(), d->FindFieldByName("data"), std::string(1024, '\xab'));
  auto read = New("robot_pty.PtyMsg");
  ASSERT_TRUE(read->ParseFromString(big->SerializeAsString()));
  EXPECT_EQ(read->GetReflection()->GetString(*read, d->FindFieldByName("data")), std::string(1024, '\xab'));

  struct Name {
    const char* message;
    const char* field;
    const char* zero_name;
  } zeros[] = {
      {"robot_ping.MainArmStates", "state", "unknow"},
      {"meta_backend.Metadata", "type", "ROSBAG"},
      {"meta_backend.Metadata", "state", "INIT"},
      {"robot_ota_server.InstallResp", "result", "SUCCESS"},
      {"robot_ota_server.WhetherOTAResp", "result", "OK"},
      {"robot_ota_server.GetOTAStatusResp", "result", "IN_OTA"},
      {"robot_api_server.WatchEvent", "eventType", "EventUnknown"},
      {"robot_api_server.WatchEvent", "action", "ActionUnknown"},
      {"robot_api_server.WatchACK", "status", "AckStatusUnknown"},
  };
  for (const auto& z : zeros) {
    auto m = New(z.message);
    ASSERT_NE(m, nullptr) << z.message;
    const auto* f = m->GetDescriptor()->FindFieldByName(z.field);
    ASSERT_NE(f, nullptr) << z.message << "." << z.field;
    // Nothing is set in a new message, so this reads the default value and pins the name that an
    // absent field stands for.
    EXPECT_EQ(m->GetReflection()->GetEnum(*m, f)->name(), z.zero_name) << z.message << "." << z.field;
  }
  auto resp = New("robot_ota.OperationOTAResp");
  ASSERT_TRUE(pb::TextFormat::ParseFromString("code: FAIL", resp.get()));
  EXPECT_EQ(Hex(resp->SerializeAsString()), "0801");

  auto module = New("ota_server.Module");
  ASSERT_TRUE(module->ParseFromString(Unhex("1807")));
  // The number is printed under the field's own name, so the undeclared value was kept in the
  // field and not moved to the unknown fields, which would print as "3: 7".
  EXPECT_EQ(module->ShortDebugString(), "type: 7");
}

// Python's reading of the same bytes and descriptors.
const char* kPythonCheck = R"(
import json, sys
from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory
fds = descriptor_pb2.FileDescriptorSet()
fds.ParseFromString(open(sys.argv[1], 'rb').read())
pool = descriptor_pool.DescriptorPool()
for f in fds.file:
    pool.Add(f)
factory = message_factory.MessageFactory(pool)
for line in open(sys.argv[2]):
    name, _, hexs = line.strip().partition(' ')
    m = factory.GetPrototype(pool.FindMessageTypeByName(name))()
    m.ParseFromString(bytes.fromhex(hexs))
    print(m.SerializeToString(deterministic=True).hex() + '\t' + json.dumps(json_format.MessageToDict(m)))
)";

// Writes imports before the file that needs them, because the script adds files to its pool in the
// order of the set. Marking a file as seen before descending keeps an import shared by several
// files from being written twice.
void AddFile(const pb::FileDescriptor* file, std::set<std::string>* seen, pb::FileDescriptorSet* set) {
  if (!seen->insert(file->name()).second) return;
  for (int i = 0; i < file->dependency_count(); i++) AddFile(file->dependency(i), seen, set);
  file->CopyTo(set->add_file());
}

TEST(FleetWire, PythonReadsAndWritesTheSameBytesAndJson) {
  std::string dir = tallowin::testing::MakeTempDir("fleet-wire");
  pb::FileDescriptorSet set;
  std::set<std::string> seen;
  std::ofstream cases(dir + "/cases.txt");
  for (const auto& c : Cases()) {
    const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    ASSERT_NE(d, nullptr) << c.type;
    AddFile(d->file(), &seen, &set);
    // An empty message leaves only the name and a space. The script strips the line, gets an empty
    // hex string and decodes zero bytes.
    cases << c.type << " " << c.hex << "\n";
  }
  // Closing flushes the list to disk before the script opens it. The two files below are written
  // through temporaries, which close at the end of their statements.
  cases.close();
  std::ofstream(dir + "/set.pb", std::ios::binary) << set.SerializeAsString();
  std::ofstream(dir + "/check.py") << kPythonCheck;

  // Debian's interpreter, which carries python3-protobuf.
  std::string cmd = "/usr/bin/python3 " + dir + "/check.py " + dir + "/set.pb " + dir + "/cases.txt 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // A Python exception gives a non-zero status, and since stderr was merged into the output, the
  // failure message shows the traceback.
  ASSERT_EQ(pclose(p), 0) << output;

  std::istringstream lines(output);
  for (const auto& c : Cases()) {
    SCOPED_TRACE(std::string(c.type) + " " + c.hex);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // The first tab is the separator: hex digits contain none, and json.dumps writes a tab inside
    // a string as an escape.
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, tab), c.hex);
    auto ours = New(c.type);
    ASSERT_TRUE(ours->ParseFromString(Unhex(c.hex)));
    // Python is compared with the C++ output and not with the table, so cases whose JSON column is
    // empty are checked here too.
    EXPECT_EQ(nlohmann::json::parse(line.substr(tab + 1)), nlohmann::json::parse(Json(*ours)));
  }
}

}  // namespace
