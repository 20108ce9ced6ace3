// The schema files' frame: for every schema file its registration, its
// serialized and compressed descriptor, its imports, its message and enum
// tables in flattened order with their index paths, the number-to-name and
// name-to-number tables of each enum, and its HTTP bindings. All of it is
// constant data written at build time from the schemas (schemas/frame_data.h);
// nothing here is built at start-up, and the header keeps the runtime's
// headers (and their static initialisers) out of the code that reads it. The per-file functions named after the
// files (file_cloud_robot_pty_proto_init, ..._rawDescGZIP) are declared in
// the generated "schemas/frame_files.h".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/frame_data.h"

namespace google::protobuf {
class Descriptor;
class FileDescriptor;
}  // namespace google::protobuf

namespace tallowin {

// `data` as a gzip stream of stored (uncompressed) blocks: the header
// 1f 8b 08 00 00 00 00 00 00 ff, blocks of at most 65535 bytes, the last one
// marked final, then the CRC-32 and the length, both 32-bit little-endian.
std::string GzipStored(std::string_view data);

}  // namespace tallowin

namespace tallowin::schemas {

// The schema groups in their registration order. The toolkit is every file
// outside utils/, robot/ and cloud/ (collection queries, error details, the
// HTTP and record-store options).
enum class Group : uint8_t { kUtils = 0, kRobot = 1, kToolkit = 2, kCloud = 3 };
std::string_view GroupName(Group g);

// The two name tables of one enum.
class EnumTable {
 public:
  explicit EnumTable(const frame_data::EnumRecord* r) : r_(r) {}
  std::string_view full_name() const;
  std::string_view code_name() const;  // PtyMsg_MsgType
  std::vector<int> index_path() const;
  // The declared values, ordered by number.
  std::vector<std::pair<int, std::string_view>> values() const;
  size_t value_count() const { return r_->values.count; }
  // The declared name of the number, or the number in decimal ("-3").
  std::string Name(int number) const;
  std::optional<int> Number(std::string_view name) const;

 private:
  const frame_data::EnumRecord* r_;
};

// One slot of a file's message table.
class MessageSlot {
 public:
  explicit MessageSlot(const frame_data::MessageRecord* r) : r_(r) {}
  std::string_view full_name() const;
  std::string_view code_name() const;  // ListSessionResp_SessionStateInfo
  std::vector<int> index_path() const;
  bool map_entry() const { return r_->map_entry != 0; }
  // The code names of the oneof members' wrappers, in member order
  // (PtyMsg_Error, PtyMsg_Sessionid, ...).
  std::vector<std::string_view> oneof_wrappers() const;
  // The type in the generated pool (built there on first use).
  const google::protobuf::Descriptor* descriptor() const;

 private:
  const frame_data::MessageRecord* r_;
};

class SchemaFile {
 public:
  explicit SchemaFile(uint32_t index) : index_(index) {}
  uint32_t index() const { return index_; }
  std::string_view path() const;
  std::string_view package() const;
  Group group() const;
  std::string_view init_name() const;  // file_cloud_robot_pty_proto_init
  // The descriptor as the build saw it, JSON names included.
  std::string_view serialized_descriptor() const;
  std::vector<std::string_view> imports() const;
  // The imports of the same group, in import order: registered first.
  std::vector<SchemaFile> group_imports() const;
  size_t message_count() const { return r().messages.count; }
  MessageSlot message(size_t i) const { return MessageSlot(&frame_data::kMessages[r().messages.first + i]); }
  size_t enum_count() const { return r().enums.count; }
  EnumTable enum_table(size_t i) const { return EnumTable(&frame_data::kEnums[r().enums.first + i]); }
  int service_count() const { return r().services; }
  int extension_count() const { return r().extensions; }
  size_t route_count() const { return r().routes.count; }
  size_t filter_count() const;
  // Files with neither messages nor enums have no compressed descriptor.
  bool has_gzip_accessor() const { return message_count() + enum_count() > 0; }
  // The compressed descriptor, made on the first call (concurrent first
  // callers wait for it); nullptr for a file without the accessor.
  const std::string* RawDescGZIP() const;

  // The file's registration: its same-group imports first, then the file
  // itself; later calls return at once.
  void Register() const { frame_data::RegisterFile(index_); }
  bool registered() const { return frame_data::file_registered[index_]; }
  // The registered file from the generated pool; nullptr before registration.
  const google::protobuf::FileDescriptor* descriptor() const;

 private:
  const frame_data::FileRecord& r() const { return frame_data::kFiles[index_]; }
  uint32_t index_;
};

// Every schema file, groups in order, the cloud files in their registration
// table's order, the others by path.
std::vector<SchemaFile> Files();
std::optional<SchemaFile> FindFile(std::string_view path);
std::optional<MessageSlot> FindMessage(std::string_view full_name);
std::optional<EnumTable> FindEnum(std::string_view full_name);

// The files in the order their registration ran.
std::vector<SchemaFile> RegistrationOrder();

// One HTTP binding of a method, as the schemas give it, with its template
// compiled at build time.
struct RouteBinding {
  std::string_view service;  // full name
  std::string_view method;
  std::string_view http_method;
  std::string_view path;
  std::string_view body;  // "*", a field name, or empty
  bool has_filter;
  std::vector<std::string> filter_paths;  // dotted
  int version;
  std::vector<int> ops;
  std::vector<std::string> pool;
  std::string_view verb;
  SchemaFile file;
};
// Every binding, files in table order, then services and methods in
// declaration order.
std::vector<RouteBinding> RouteBindings();

}  // namespace tallowin::schemas
