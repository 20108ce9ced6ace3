// Wire, JSON and text forms at their sharp edges, with the wire bytes and
// the JSON checked once more against the Python protocol-buffers runtime.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/map_types.pb.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/text.h"
#include "robot/base_station_common.pb.h"
#include "robot/base_station_manager.pb.h"
#include "robot/lift_system.pb.h"
#include "robot/map_transmission.pb.h"
#include "robot/pose.pb.h"
#include "robot/task_center.pb.h"
#include "robot/wc_clean_task.pb.h"
#include "tests/support/run_command.h"
#include "utils/address.pb.h"

namespace tallowin {
namespace {

using google::protobuf::Message;
using MessagePtr = std::unique_ptr<Message>;

// Reading each byte as unsigned matters: with a signed char, a byte such as 0xf8 would shift to a
// negative index. Here it gives 15 and 8, thus "f8".
std::string Hex(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Two digits make one byte, so "1802" becomes the bytes 0x18 and 0x02. The i + 1 bound leaves out
// an odd last digit, and an empty string gives an empty message.
std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// A message of a type that no code of ours names, made through the pool.
MessagePtr ByName(const std::string& full_name) {
  // The generated pool knows the types whose generated code is linked into the test. The prototype
  // stays with the factory, while New gives a fresh message that the returned pointer owns.
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  return MessagePtr(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// T is spelled out at the call, so the generic lambdas in the table receive a T& and can use its
// generated setters, while the result is held as a plain Message.
template <typename T>
MessagePtr Make(const std::function<void(T&)>& fill) {
  auto m = std::make_unique<T>();
  fill(*m);
  return m;
}

// For content the setters cannot easily produce, such as undeclared enum numbers, unknown fields
// or an older encoding. The check is an EXPECT because gtest's ASSERT macros need a function
// returning void; the message is returned even when parsing failed.
template <typename T>
MessagePtr Parsed(const std::string& hex) {
  auto m = std::make_unique<T>();
  EXPECT_TRUE(m->ParseFromString(Unhex(hex)));
  return m;
}

// One message with its three expected forms. make builds a new message at every call, as both
// tests over the table call it. The wire field serves as the expected output in C++ and as the
// input given to Python.
struct Edge {
  const char* name;
  std::function<MessagePtr()> make;
  const char* wire;  // hex
  const char* json;  // protocol-buffers JSON, compact
  const char* text;  // one-line text form
};

const std::vector<Edge>& Edges() {
  static const std::vector<Edge> kEdges = {
      {"pose at origin is empty", [] { return Make<pose::Pose>([](auto&) {}); }, "", "{}", ""},
      {"pose keeps capital X", [] { return Make<pose::Pose>([](auto& m) { m.set_x(1.5); }); }, "09000000000000f83f",
       R"({"X":1.5})", "X: 1.5"},
      {"station type 65535 is a three-byte varint",
       [] {
         // The tag 18 is field 3 as a varint. 65535 is split into groups of seven bits, lowest
         // first: 7f, 7f and 3. The first two carry the continuation bit, giving ff ff 03.
         return Make<lumarok_base_station_manager::BSMBaseStationMeta>(
             [](auto& m) { m.set_station_type(lumarok_base_station_manager::INTEGRATED_BASE_STATION_UNKNOWN); });
       },
       "18ffff03", R"({"stationType":"INTEGRATED_BASE_STATION_UNKNOWN"})",
       "station_type: INTEGRATED_BASE_STATION_UNKNOWN"},
      {"undeclared station type travels as its number",
       [] { return Parsed<lumarok_base_station_manager::BSMBaseStationMeta>("1802"); }, "1802", R"({"stationType":2})",
       "station_type: 2"},
      {"task type in the gap", [] { return Parsed<task_center::TaskDesc>("2005"); }, "2005", R"({"taskType":5})",
       "task_type: 5"},
      {"sparse sub-status",
       [] { return Make<task_center::FsmStatus>([](auto& m) { m.set_sub_status(task_center::FSM_SUB_WC_CLEAN); }); },
       "10d804", R"({"subStatus":"FSM_SUB_WC_CLEAN"})", "sub_status: FSM_SUB_WC_CLEAN"},
      {"work list is packed, order and repeats kept",
       [] {
         // Packed form puts the values behind one tag: 3a is field 7 with a length, 03 the length,
         // then 01 02 01. The next row reads the same list with tag 38 repeated before each value.
         // Parsers must accept both, and writing it back gives the packed bytes again.
         return Make<wc_clean_task::WcCleanSubTaskDesc>([](auto& m) {
           m.add_work_list(wc_clean_task::OPEN_TOILET_LID);
           m.add_work_list(wc_clean_task::CLOSE_TOILET_LID);
           m.add_work_list(wc_clean_task::OPEN_TOILET_LID);
         });
       },
       "3a03010201", R"({"workList":["OPEN_TOILET_LID","CLOSE_TOILET_LID","OPEN_TOILET_LID"]})",
       "work_list: OPEN_TOILET_LID work_list: CLOSE_TOILET_LID work_list: OPEN_TOILET_LID"},
      {"work list read from the unpacked encoding",
       [] { return Parsed<wc_clean_task::WcCleanSubTaskDesc>("380138023801"); }, "3a03010201",
       R"({"workList":["OPEN_TOILET_LID","CLOSE_TOILET_LID","OPEN_TOILET_LID"]})",
       "work_list: OPEN_TOILET_LID work_list: CLOSE_TOILET_LID work_list: OPEN_TOILET_LID"},
      {"dims packed and percise as spelled",
       [] {
         // The two doubles are packed as field 2 with length 0x10, 8 bytes each. The misspelled
         // field name is part of the JSON and text forms, so it has to stay.
         return Make<task_center::PoseRequest>([](auto& m) {
           m.add_dims(1);
           m.add_dims(-2.5);
           m.set_percise(true);
         });
       },
       "1210000000000000f03f00000000000004c02801", R"({"dims":[1,-2.5],"percise":true})",
       "dims: 1 dims: -2.5 percise: true"},
      {"float32 keeps its nearest value",
       [] { return Make<task_center::SubTaskStationDesc>([](auto& m) { m.set_disinfectant(0.1f); }); }, "15cdcccc3d",
       R"({"disinfectant":0.1})", "disinfectant: 0.1"},
      {"uint64 is a decimal string in JSON",
       [] { return Make<task_center::LocationScore>([](auto& m) { m.set_time_stamp(UINT64_MAX); }); },
       "10ffffffffffffffffff01", R"({"timeStamp":"18446744073709551615"})", "time_stamp: 18446744073709551615"},
      {"int64 is a decimal string in JSON",
       [] { return Make<lift_system::WanglongConfig>([](auto& m) { m.set_timestamp(-1); }); }, "08ffffffffffffffffff01",
       R"({"timestamp":"-1"})", "timestamp: -1"},
      {"uint32 above the int32 range stays a number",
       [] { return Make<wc_clean_task::WcCleanSubTaskDesc>([](auto& m) { m.set_urinal_stay_seconds(3000000000u); }); },
       "1880bcc1960b", R"({"urinalStaySeconds":3000000000})", "urinal_stay_seconds: 3000000000"},
      {"capitals kept in JSON names",
       [] {
         // C++ accessors are all lower case, whereas the JSON name is derived from the spelling in
         // the schema: an underscore is dropped and the next letter raised, other letters are left
         // alone. So disinfectant_mgL becomes disinfectantMgL and HAIC_level becomes HAICLevel.
         return Make<robot_api_server::Polygon>([](auto& m) {
           m.set_disinfectant_mgl(5);
           m.set_haic_level(task_center::HAICLevel_semi_polluted);
           m.set_id_str("p");
         });
       },
       "280530023a0170", R"({"disinfectantMgL":5,"HAICLevel":"HAICLevel_semi_polluted","idStr":"p"})",
       R"(disinfectant_mgL: 5 HAIC_level: HAICLevel_semi_polluted id_str: "p")"},
      {"CreatedAt keeps its capitals",
       [] {
         // A Timestamp has its own JSON form, a date string, while the text form prints its plain
         // fields. On the wire it is field 10 (tag 52) with the two bytes 08 01.
         return Make<map_transmission::MapUploadInfo>([](auto& m) {
           m.mutable_createdat()->set_seconds(1);
           m.set_file_md5("d");
         });
       },
       "4a01645202080"
       "1",
       R"({"fileMd5":"d","CreatedAt":"1970-01-01T00:00:01Z"})", R"(file_md5: "d" CreatedAt { seconds: 1 })"},
      {"arm pose Position and Orientation",
       [] {
         return Make<arm_control::Pose>([](auto& m) {
           // Position holds one double, so it is 9 bytes: the tag 09 and the 8 bytes of 1.0.
           m.mutable_position()->set_x(1);
           // Calling the mutable accessor is enough to make the field present, though nothing is
           // set in it. It is written as 12 00 and appears as {} in JSON.
           m.mutable_orientation();
         });
       },
       "0a0909000000000000f03f1200", R"({"Position":{"x":1},"Orientation":{}})", "Position { x: 1 } Orientation { }"},
      {"JogMove X and ControlType",
       [] {
         return Make<arm_control::JogMove>([](auto& m) {
           m.set_x(1);
           m.set_controltype(2);
         });
       },
       "38015002", R"({"X":1,"ControlType":2})", "X: 1 ControlType: 2"},
      {"declaration order, not number order, in JSON and text",
       [] {
         // The bytes run by field number, 7, 8, 12, 13, 14, with name as field 8 and map_id_str as
         // field 12. JSON and text instead put both booleans ahead of name, following the schema's
         // declaration order.
         return Make<task_center::ActionZone>([](auto& m) {
           m.set_self_clean_in_clean_start(true);
           m.set_dynamic_nav(true);
           m.set_name("a");
           m.set_map_id_str("m");
           m.set_edgeflg(1);
         });
       },
       "380142016162016d68017001",
       R"({"selfCleanInCleanStart":true,"dynamicNav":true,"name":"a","mapIdStr":"m","edgeflg":1})",
       R"(self_clean_in_clean_start: true dynamic_nav: true name: "a" map_id_str: "m" edgeflg: 1)"},
      {"oneof member set to false is still written",
       [] { return Make<arm_control::ReqMassage>([](auto& m) { m.set_lock(false); }); }, "1800", R"({"lock":false})",
       "lock: false"},
      {"skipped field number kept as unknown", [] { return Parsed<map_transmission::MapUploadInfo>("28053807"); },
       "28053807", R"({"repeatCount":5})", "repeat_count: 5 7: 7"},
      {"field 6 of the guard reply is no pose",
       [] { return Parsed<lift_system::GetEntranceGuardInfoResp>("12016732020801"); }, "12016732020801",
       R"({"guardId":"g"})", R"(guard_id: "g" 6 { 1: 1 })"},
      {"present empty message is a zero-length field",
       [] {
         // With no generated type to call, reflection stands in for the mutable accessor. The
         // returned submessage is not needed: asking for it already marks job_info as present, and
         // it belongs to m. The result is tag 0a with length 0.
         auto m = ByName("data_center.RobotInfoResp");
         m->GetReflection()->MutableMessage(m.get(), m->GetDescriptor()->FindFieldByName("job_info"));
         return m;
       },
       "0a00", R"({"jobInfo":{}})", "job_info { }"},
      {"base-station UUID is text",
       [] { return Make<lumarok_base_station_common::UUID>([](auto& m) { m.set_uuid("abc"); }); }, "0a03616263",
       R"({"uuid":"abc"})", R"(uuid: "abc")"},
      {"unset id and all-zero id differ",
       [] {
         // The length has to be given to the constructor, since a literal would end at its first
         // zero byte. A bytes field is left out only when empty, so sixteen zero bytes are
         // written: 0a 12 is the id of 18 bytes, made of 0a 10 and the sixteen.
         return Make<wc_clean_task::WcCleanTaskDesc>([](auto& m) { m.mutable_id()->set_uuid(std::string(16, '\0')); });
       },
       "0a120a1000000000000000000000000000000000", R"({"id":{"uuid":"AAAAAAAAAAAAAAAAAAAAAA=="}})",
       R"(id { uuid: "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000" })"},
      {"address holding v6", [] { return Make<utils::Address>([](auto& m) { m.mutable_v6()->set_zone("z"); }); },
       "120312017a", R"({"v6":{"zone":"z"}})", R"(v6 { zone: "z" })"},
  };
  return kEdges;
}

TEST(SchemaEdges, WireJsonAndText) {
  for (const Edge& e : Edges()) {
    SCOPED_TRACE(e.name);
    MessagePtr m = e.make();
    // The three forms are compared as exact text, so member order and spacing count in the JSON
    // too.
    EXPECT_EQ(Hex(m->SerializeAsString()), e.wire);
    auto json = ToProtoJson(*m);
    // The result may be read only when ok, so a failed conversion ends the test with its error
    // message.
    ASSERT_TRUE(json.ok()) << json.error().message();
    EXPECT_EQ(*json, e.json);
    EXPECT_EQ(ShortText(*m), e.text);
  }
}

// The files of the given messages and everything they import, imports first.
void AddFile(const google::protobuf::FileDescriptor* f, std::set<std::string>* seen,
             google::protobuf::FileDescriptorSet* set) {
  // A file enters the list after its imports, the order in which the script adds them to its pool.
  // The seen set keeps shared imports such as robot/pose.proto from being copied once per
  // importer.
  if (!seen->insert(f->name()).second) return;
  for (int i = 0; i < f->dependency_count(); ++i) AddFile(f->dependency(i), seen, set);
  f->CopyTo(set->add_file());
}

// The pool is built from the descriptors passed in, so no generated Python modules are needed.
// Only the newline is stripped from a case line: an empty message has no hex after the space, and
// that space must survive for the split to give two parts. Each case prints one line, the bytes in
// hex, a tab, then the JSON, which indent=None keeps on a single line.
constexpr char kPythonCheck[] = R"(
import sys
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, json_format
fds = descriptor_pb2.FileDescriptorSet()
fds.ParseFromString(open(sys.argv[1], 'rb').read())
pool = descriptor_pool.DescriptorPool()
for f in fds.file:
    pool.Add(f)
factory = message_factory.MessageFactory(pool)
for line in open(sys.argv[2]):
    name, hexs = line.rstrip('\n').split(' ')
    m = factory.GetPrototype(pool.FindMessageTypeByName(name))()
    m.ParseFromString(bytes.fromhex(hexs))
    print(m.SerializeToString().hex() + '\t' + json_format.MessageToJson(m, indent=None))
)";

// When the system interpreter cannot be executed, the bare name leaves the choice to the PATH.
std::string Python() {
  // The system interpreter carries the Debian protocol-buffers module.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// All cases go through one run of the interpreter. Their types' files are gathered into a
// descriptor set, names and expected bytes go into a case list, and the output lines are matched
// to the rows by position.
TEST(SchemaEdges, AgreeWithPythonRuntime) {
  std::string dir = ::testing::TempDir() + "/h3a_py_" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  google::protobuf::FileDescriptorSet set;
  std::set<std::string> seen;
  std::ostringstream cases;
  // The pointers stay valid because Edges returns a static table.
  std::vector<const Edge*> order;
  for (const Edge& e : Edges()) {
    MessagePtr m = e.make();
    AddFile(m->GetDescriptor()->file(), &seen, &set);
    // Python gets the expected bytes rather than what C++ serialized, so each runtime is held to
    // the table on its own.
    cases << m->GetDescriptor()->full_name() << ' ' << e.wire << '\n';
    order.push_back(&e);
  }
  // The temporary streams close at the end of each statement, so the three files are complete
  // before the command starts.
  std::ofstream(dir + "/set.pb", std::ios::binary) << set.SerializeAsString();
  std::ofstream(dir + "/cases.txt") << cases.str();
  std::ofstream(dir + "/check.py") << kPythonCheck;
  // Standard error is joined to the output so that a Python traceback shows in the message of a
  // failed status check.
  std::string cmd = Python() + " '" + dir + "/check.py' '" + dir + "/set.pb' '" + dir + "/cases.txt' 2>&1";
  int status = 0;
  std::string out = testing::RunCommand(cmd, &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  std::string line;
  for (const Edge* e : order) {
    SCOPED_TRACE(e->name);
    // Running out of lines would leave the remaining rows unchecked, so it ends the test.
    ASSERT_TRUE(std::getline(lines, line)) << out;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, tab), e->wire);
    // Compared as values: Python orders members by number and writes 1.0 for 1.
    EXPECT_EQ(nlohmann::json::parse(line.substr(tab + 1)), nlohmann::json::parse(e->json));
  }
  // Reached only when no ASSERT above has returned early; otherwise the directory with the script
  // and its input remains.
  system(("rm -rf '" + dir + "'").c_str());
}

TEST(SchemaEdges, AbsentMessagesReadAsZero) {
  // A null pointer and an empty message print differently, "<nil>" against an empty text.
  const pose::Pose* absent = nullptr;
  EXPECT_EQ(ShortText(absent), "<nil>");
  EXPECT_EQ(ShortText(utils::ServiceVersion()), "");
  // A message field that is not set reads as the type's empty default.
  pose::ThreeDPose three;
  EXPECT_FALSE(three.has_rotation());
  // Reading through the const accessor returns the default instance and does not make the field
  // present.
  EXPECT_EQ(three.rotation().w(), 0);
  utils::Address a;
  a.mutable_v6()->set_zone("z");
  EXPECT_FALSE(a.has_v4());
  EXPECT_EQ(a.address_case(), utils::Address::kV6);
  EXPECT_EQ(utils::Address().address_case(), utils::Address::ADDRESS_NOT_SET);
  arm_control::ReqMassage r;
  // Members of a oneof share one slot, so setting jog_move selects it and lock reads as its
  // default, false. That value alone does not tell whether lock was set to false, as it is in one
  // row of the table above; the case does.
  r.mutable_jog_move()->set_joint1(1);
  EXPECT_EQ(r.ReqBody_case(), arm_control::ReqMassage::kJogMove);
  EXPECT_FALSE(r.lock());
}

}  // namespace
}  // namespace tallowin
