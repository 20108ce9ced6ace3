// The schemas' frame (schemas/frame.h) against the generated pool, for
// whatever schema files the checkout holds: every table written at build
// time must say what the runtime's own descriptors say.
#include "schemas/frame.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "robot-libs/protobuf/descriptors.h"
#include "schemas/frame_files.h"
#include "schemas/legacy.h"
#include "schemas/registry.h"
#include "tests/support/run_command.h"

namespace tallowin::schemas {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Walks the frame's table and compares each entry with the descriptor the runtime holds for the
// same path. Paths are gathered from the disk and from the table on the way, so the comparison at
// the end also finds a file that is in one and not in the other.
TEST(SchemaFrame, EveryFileSaysWhatThePoolSays) {
  std::set<std::string> on_disk;
  const std::filesystem::path root = std::filesystem::path(TALLOWIN_SOURCE_DIR) / "schemas";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The path relative to schemas/ is the name protobuf gives the file, such as
    // "cloud/robot_pty.proto", so the two sets can be compared as they are.
    if (entry.path().extension() == ".proto") on_disk.insert(entry.path().lexically_relative(root).string());
  }
  std::set<std::string> in_frame;
  for (const SchemaFile& f : Files()) {
    SCOPED_TRACE(std::string(f.path()));
    in_frame.insert(std::string(f.path()));
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(std::string(f.path()));
    ASSERT_NE(file, nullptr);
    // Compares addresses: the frame must hand out the pool's own descriptor, not an equal copy.
    EXPECT_EQ(f.descriptor(), file);
    EXPECT_EQ(f.package(), file->package());
    // The same descriptor; protoc keeps options in the order of the source,
    // the runtime writes known extensions by number.
    google::protobuf::FileDescriptorProto proto;
    // Both sides are parsed and compared as messages, because equal descriptors may still differ
    // in their bytes.
    ASSERT_TRUE(proto.ParseFromString(std::string(f.serialized_descriptor())));
    EXPECT_FALSE(proto.has_source_code_info());
    google::protobuf::FileDescriptorProto from_pool;
    ASSERT_TRUE(from_pool.ParseFromString(SerializedDescriptor(file)));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(proto, from_pool)) << "the descriptors differ";

    std::vector<std::string> imports, group_imports;
    for (int i = 0; i < file->dependency_count(); ++i) {
      imports.push_back(file->dependency(i)->name());
      // An import that FindFile does not know still counts in imports, but it can never be a group
      // import. Both lists keep the order of the import statements, and the comparisons below
      // depend on that order.
      auto dep = FindFile(file->dependency(i)->name());
      if (dep && dep->group() == f.group()) group_imports.push_back(file->dependency(i)->name());
    }
    std::vector<std::string_view> got_imports = f.imports();
    EXPECT_EQ(std::vector<std::string>(got_imports.begin(), got_imports.end()), imports);
    std::vector<std::string> got_group_imports;
    for (const SchemaFile& g : f.group_imports()) got_group_imports.emplace_back(g.path());
    EXPECT_EQ(got_group_imports, group_imports);

    auto messages = FlattenedMessages(file);
    ASSERT_EQ(f.message_count(), messages.size());
    // The index i means the same message on both sides only if the frame numbers messages in the
    // order of FlattenedMessages. A table in another order fails here even when it holds the same
    // names.
    for (size_t i = 0; i < messages.size(); ++i) {
      MessageSlot slot = f.message(i);
      EXPECT_EQ(slot.full_name(), messages[i]->full_name());
      EXPECT_EQ(slot.descriptor(), messages[i]);
      EXPECT_EQ(slot.index_path(), MessageIndexPath(messages[i])) << slot.full_name();
      EXPECT_EQ(slot.map_entry(), messages[i]->options().map_entry());
      EXPECT_EQ(FindMessage(messages[i]->full_name())->full_name(), messages[i]->full_name());
      size_t oneof_members = 0;
      // real_oneof_decl_count leaves out the oneof that protoc makes up for a proto3 optional
      // field, so such a field adds no wrapper to the expected number.
      for (int k = 0; k < messages[i]->real_oneof_decl_count(); ++k) {
        oneof_members += messages[i]->oneof_decl(k)->field_count();
      }
      EXPECT_EQ(slot.oneof_wrappers().size(), oneof_members) << slot.full_name();
    }

    auto enums = FlattenedEnums(file);
    ASSERT_EQ(f.enum_count(), enums.size());
    for (size_t i = 0; i < enums.size(); ++i) {
      EnumTable table = f.enum_table(i);
      EXPECT_EQ(table.full_name(), enums[i]->full_name());
      EXPECT_EQ(table.index_path(), EnumIndexPath(enums[i])) << table.full_name();
      // emplace keeps the first name entered for a number. Where an enum has aliases, the first
      // declared name is therefore the one Name must return, while Number is still checked for
      // each alias.
      std::map<int, std::string> want;
      for (int v = 0; v < enums[i]->value_count(); ++v) {
        want.emplace(enums[i]->value(v)->number(), enums[i]->value(v)->name());
        EXPECT_EQ(table.Number(enums[i]->value(v)->name()), enums[i]->value(v)->number());
      }
      // Collected into a map as well, so the order of table.values() does not matter in this
      // comparison.
      std::map<int, std::string> got;
      for (const auto& [number, name] : table.values()) got.emplace(number, std::string(name));
      EXPECT_EQ(got, want) << table.full_name();
      for (const auto& [number, name] : want) EXPECT_EQ(table.Name(number), name);
      EXPECT_EQ(FindEnum(enums[i]->full_name())->full_name(), enums[i]->full_name());
    }
    EXPECT_EQ(f.service_count(), file->service_count());
    int extensions = file->extension_count();
    // The file's own count covers top-level extensions alone. Those declared inside messages have
    // to be added, nested messages included.
    for (const auto* m : messages) extensions += m->extension_count();
    EXPECT_EQ(f.extension_count(), extensions);
    // Of the three packages only the service-version file declares one.
    if (f.group() != Group::kToolkit) EXPECT_EQ(extensions, f.path() == "utils/service_version.proto" ? 1 : 0);
    EXPECT_EQ(f.has_gzip_accessor(), !messages.empty() || !enums.empty());
    // The accessor must be null exactly when the file declares neither a message nor an enum, so
    // callers have to test for null before they use it.
    EXPECT_EQ(f.RawDescGZIP() != nullptr, f.has_gzip_accessor());
  }
  // Fails in both directions: for a schema on disk that never got into the tables, and for a table
  // entry whose schema is gone.
  EXPECT_EQ(in_frame, on_disk);
  EXPECT_FALSE(FindFile("atlas/query/v1/missing.proto"));
  EXPECT_FALSE(FindMessage("robot_pty.NoSuchMessage"));
  EXPECT_FALSE(FindEnum("robot_pty.NoSuchEnum"));
}

// Groups in the order utils, robot, toolkit, cloud; the first three by path,
// the cloud files as their order list gives them.
TEST(SchemaFrame, FilesInTableOrder) {
  // Blank lines and lines that begin with "#" are skipped. A line such as robot_pty stands for
  // cloud/robot_pty.proto.
  std::vector<std::string> listed;
  std::ifstream in(std::string(TALLOWIN_SOURCE_DIR) + "/schemas/cloud/registration_order.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') listed.push_back("cloud/" + line + ".proto");
  }
  std::vector<SchemaFile> files = Files();
  std::vector<std::string> cloud;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].group() == Group::kCloud) cloud.emplace_back(files[i].path());
    if (i == 0) continue;
    // Compares the enumerators themselves, so the order in which Group declares its values is part
    // of what is tested. Within a group the paths must rise strictly, which also rules out
    // duplicates.
    ASSERT_LE(files[i - 1].group(), files[i].group()) << files[i].path();
    if (files[i].group() == files[i - 1].group() && files[i].group() != Group::kCloud) {
      EXPECT_LT(files[i - 1].path(), files[i].path());
    }
  }
  std::vector<std::string> listed_present;
  for (const std::string& p : listed) {
    // The list may name files that this checkout does not hold, and those are dropped. A cloud
    // file missing from the list stays in cloud and makes the comparison fail.
    if (FindFile(p)) listed_present.push_back(p);
  }
  EXPECT_EQ(cloud, listed_present);
}

// Each file once, after its same-group imports. Each file registers at its
// own turn (the first file of the table not yet registered) or as an import,
// direct or not, of the file whose turn it is.
TEST(SchemaFrame, RegistrationOrder) {
  std::vector<SchemaFile> order = RegistrationOrder();
  // Has to stop the test on failure: done is sized by order and indexed by table position, so the
  // two sizes must agree.
  ASSERT_EQ(order.size(), Files().size());
  std::vector<bool> done(order.size());
  // Moves forward only. It cannot run off the end of done, because at step i just i files are
  // marked and the table holds more than i.
  uint32_t turn = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const SchemaFile& f = order[i];
    ASSERT_FALSE(done[f.index()]) << f.path() << " registered twice";
    EXPECT_TRUE(f.registered());
    for (const SchemaFile& dep : f.group_imports())
      EXPECT_TRUE(done[dep.index()]) << dep.path() << " after " << f.path();
    while (done[turn]) ++turn;
    // Collects the files that may register in this turn: the one whose turn it is and whatever it
    // reaches through group imports. Say files 0, 1 and 2 exist and 0 imports 2. The order 2, 0, 1
    // passes, since the turn stays at 0 for the first two steps; the order 1, 0, 2 fails at once,
    // as 1 is not in {0, 2}.
    std::set<uint32_t> reach{turn};
    for (std::vector<uint32_t> todo{turn}; !todo.empty();) {
      uint32_t at = todo.back();
      todo.pop_back();
      for (const SchemaFile& dep : SchemaFile(at).group_imports()) {
        // insert reports whether the index is new, so a file imported along two ways is walked
        // once.
        if (reach.insert(dep.index()).second) todo.push_back(dep.index());
      }
    }
    EXPECT_TRUE(reach.count(f.index())) << f.path() << " registered in the turn of " << SchemaFile(turn).path();
    if (i > 0) EXPECT_LE(order[i - 1].group(), f.group());
    // Marked after the checks, so that the import check above sees earlier files alone.
    done[f.index()] = true;
  }
  // Running registrations again changes nothing.
  file_cloud_map_types_proto_init();
  file_robot_pose_proto_init();
  RegisterAll();
  EXPECT_EQ(RegistrationOrder().size(), order.size());
}

// In a process that has registered nothing, one file's registration
// registers its same-group imports first, in import order, and only once.
TEST(SchemaFrame, RegistrationRegistersImportsFirst) {
  int status = 0;
  // A separate process is needed because all files are already registered in this one. The probe
  // prints after each argument just the files that its Register call added.
  std::string out = testing::RunCommand(
      std::string(TALLOWIN_FRAME_PROBE) +
          " cloud/robot_api_server.proto cloud/map_types.proto cloud/robot_ota.proto robot/lift_system.proto",
      &status);
  EXPECT_EQ(status, 0);
  // The second argument adds nothing, as map_types came in as an import of the first; hence
  // "(registered)" and an empty list. In the last line inner_task_center comes before pose, which
  // is the order of the imports in lift_system.
  EXPECT_EQ(out,
            "cloud/robot_api_server.proto -> cloud/map_types.proto cloud/version_types.proto cloud/task_types.proto "
            "cloud/trash_types.proto cloud/device_info.proto cloud/robot_api_server.proto\n"
            "cloud/map_types.proto (registered) ->\n"
            "cloud/robot_ota.proto -> cloud/robot_ota_server.proto cloud/robot_ota.proto\n"
            "robot/lift_system.proto -> robot/inner_task_center.proto robot/pose.proto robot/lift_system.proto\n");
}

TEST(SchemaFrame, CompressedDescriptorMadeOnceOnFirstRequest) {
  // Each thread writes its own element, and the vector is not resized while they run, so the
  // threads share nothing but the accessor under test.
  std::vector<const std::string*> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g] { g = &file_cloud_robot_pty_proto_rawDescGZIP(); });
  for (auto& t : threads) t.join();
  // Equal addresses show that all threads got the same string object; equal contents would also
  // hold if each call compressed anew.
  for (const std::string* g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(&file_cloud_robot_pty_proto_rawDescGZIP(), got[0]);
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName("cloud/robot_pty.proto");
  EXPECT_EQ(&RawDescGZIP(file), got[0]);  // the legacy pairs' accessor is the same

  const std::string& gz = *got[0];
  // The length is passed because the literal holds zero bytes; without it the string would end
  // after three. The bytes are a gzip header with a zero time field, so the output does not depend
  // on when it was made.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
  std::string raw = testing::Gunzip(gz);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary strings.
  EXPECT_TRUE(raw == FindFile("cloud/robot_pty.proto")->serialized_descriptor());
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(raw));
  EXPECT_EQ(proto.name(), "cloud/robot_pty.proto");
  EXPECT_FALSE(proto.has_source_code_info());
  int json_names = 0;
  for (const auto& m : proto.message_type()) {
    for (const auto& field : m.field()) {
      EXPECT_TRUE(field.has_json_name()) << m.name() << "." << field.name();
      json_names += field.has_json_name();
    }
  }
  // Without this the loop above would also pass on a descriptor with no fields at all.
  EXPECT_GT(json_names, 0);

  // Files with neither messages nor enums have no accessor.
  for (const char* path :
       {"cloud/robot_trigger.proto", "cloud/robot_config_manage.proto", "cloud/robot_calibration_manage.proto"}) {
    // Having no accessor must not mean being left out: such a file is still registered and still
    // carries its service.
    auto f = FindFile(path);
    ASSERT_TRUE(f) << path;
    EXPECT_FALSE(f->has_gzip_accessor());
    EXPECT_EQ(f->RawDescGZIP(), nullptr);
    EXPECT_TRUE(f->registered());
    EXPECT_EQ(f->service_count(), 1);
  }
}

TEST(SchemaFrame, TablesOfTheRemoteShellFile) {
  auto pty = FindFile("cloud/robot_pty.proto");
  ASSERT_TRUE(pty);
  // The slash, the dot and, in the next check, the hyphen all become underscores in the function's
  // name.
  EXPECT_EQ(pty->init_name(), "file_cloud_robot_pty_proto_init");
  EXPECT_EQ(FindFile("cloud/lumarok-canal.proto")->init_name(), "file_cloud_lumarok_canal_proto_init");
  ASSERT_EQ(pty->message_count(), 9u);
  EXPECT_EQ(pty->message(2).full_name(), "robot_pty.PtyMsg");
  EXPECT_EQ(pty->message(2).index_path(), std::vector<int>{2});
  // Each wrapper name is the message name, an underscore and the member. The order is compared
  // too.
  EXPECT_EQ(pty->message(2).oneof_wrappers(),
            (std::vector<std::string_view>{"PtyMsg_Error", "PtyMsg_Sessionid", "PtyMsg_Data", "PtyMsg_Win"}));
  ASSERT_EQ(pty->enum_count(), 2u);
  EnumTable code = pty->enum_table(0);
  EnumTable msg_type = pty->enum_table(1);
  EXPECT_EQ(msg_type.code_name(), "PtyMsg_MsgType");
  // The path {2, 0} leads to the first enum inside the message at index 2, which is PtyMsg. In the
  // flat list of enums the same one has index 1, so the two numberings must not be mixed up.
  EXPECT_EQ(msg_type.index_path(), (std::vector<int>{2, 0}));

  struct Case {
    int number;
    const char* name;
  };
  // A number without a name comes back as its decimal text, also at both ends of the int range.
  // The lowest value is written as a subtraction because 2147483648 does not fit an int.
  for (const Case& c : {Case{0, "SUCCESS"}, Case{1, "FAIL"}, Case{7, "7"}, Case{-3, "-3"},
                        Case{2147483647, "2147483647"}, Case{-2147483647 - 1, "-2147483648"}}) {
    EXPECT_EQ(code.Name(c.number), c.name);
  }
  EXPECT_EQ(code.Number("FAIL"), 1);
  // Lookup by name is exact in case and does not read digits. The text that Name gives for an
  // unknown number, such as "7", therefore does not convert back.
  EXPECT_EQ(code.Number("fail"), std::nullopt);
  EXPECT_EQ(code.Number("7"), std::nullopt);

  EXPECT_EQ(FindMessage("utils.Address")->oneof_wrappers(),
            (std::vector<std::string_view>{"Address_V4", "Address_V6"}));

  auto robot_version = FindEnum("device_info.RobotVersionEnum");
  ASSERT_TRUE(robot_version);
  std::vector<int> numbers;
  // Kept in the order the table yields them, so the check below also demands rising numbers.
  for (const auto& [number, name] : robot_version->values()) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 10, 65535}));
}

// A file path or a full name registered twice ends the process with an
// error naming it.
TEST(SchemaFrameDeathTest, ConflictsEndStartUp) {
  // In this style the test program is started again for each death check instead of being forked
  // as it stands, so the child gets its registrations from its own start-up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // As at start-up: the runtime's failure ends the process.
  auto add = [](const std::string& path, const std::string& package, const std::string& message) noexcept {
    google::protobuf::FileDescriptorProto proto;
    proto.set_name(path);
    proto.set_package(package);
    proto.set_syntax("proto3");
    proto.add_message_type()->set_name(message);
    std::string bytes = proto.SerializeAsString();
    // An exception leaving this call meets the lambda's noexcept and ends the process. Without
    // that EXPECT_DEATH would report a thrown exception instead of a death.
    google::protobuf::DescriptorPool::InternalAddGeneratedFile(bytes.data(), static_cast<int>(bytes.size()));
  };
  // Each call clashes in one respect only. Here the path is taken while the package is new; in the
  // next the path is new and the full name robot_pty.PtyMsg is taken.
  EXPECT_DEATH(add("cloud/robot_pty.proto", "conflict_probe", "Other"), "cloud/robot_pty.proto");
  EXPECT_DEATH(add("conflict/probe.proto", "robot_pty", "PtyMsg"), "robot_pty.PtyMsg");
}

}  // namespace
}  // namespace tallowin::schemas
