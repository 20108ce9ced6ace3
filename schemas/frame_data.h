// The layout of the schemas' constant tables, written at build time by
// tools/protoc-gen-frame into schemas/frame_data.cc. Every record holds plain
// numbers (offsets into kText and the other arrays), so the tables need no
// relocation and no start-up work. Read them through schemas/frame.h.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace google::protobuf::internal {
struct DescriptorTable;
}

namespace tallowin::schemas::frame_data {

struct Str {  // kText[off, off + len)
  uint32_t off;
  uint32_t len;
};

struct Span {  // [first, first + count) of another array
  uint32_t first;
  uint32_t count;
};

struct FileRecord {
  uint8_t group;  // schemas::Group
  Str path;
  Str package;
  Str init_name;   // the registration function's name
  Str descriptor;  // the serialized FileDescriptorProto, JSON names included
  Span imports;    // kImports
  Span messages;   // kMessages, flattened order
  Span enums;      // kEnums, flattened order
  uint16_t services;
  uint16_t extensions;
  Span routes;  // kRoutes
};

struct ImportRecord {
  Str path;
  int32_t file;  // the kFiles index of an import of the same group, else -1
};

struct MessageRecord {
  Str full_name;
  Str code_name;
  Span index_path;  // kInts
  uint8_t map_entry;
  Span oneof_wrappers;  // kStrs, code names in member order
  uint32_t file;
};

struct EnumRecord {
  Str full_name;
  Str code_name;
  Span index_path;  // kInts
  Span values;      // kValues, ordered by number, one per number
  Span by_name;     // kInts: positions in `values` ordered by name
  uint32_t file;
};

struct ValueRecord {
  int32_t number;
  Str name;
};

struct RouteRecord {
  Str service;  // full name
  Str method;
  Str http_method;
  Str path;
  Str body;
  uint8_t has_filter;
  Span filter_paths;  // kStrs, dotted field paths
  int32_t version;
  Span ops;   // kInts
  Span pool;  // kStrs
  Str verb;
  uint32_t file;
};

extern const char kText[];
extern const FileRecord kFiles[];
extern const uint32_t kFileCount;
extern const ImportRecord kImports[];
extern const MessageRecord kMessages[];
extern const uint32_t kMessageCount;
extern const EnumRecord kEnums[];
extern const uint32_t kEnumCount;
extern const ValueRecord kValues[];
extern const RouteRecord kRoutes[];
extern const uint32_t kRouteCount;
extern const int32_t kInts[];
extern const Str kStrs[];
// kFiles, kMessages and kEnums indices ordered by path or full name.
extern const uint32_t kFilesByPath[];
extern const uint32_t kMessagesByName[];
extern const uint32_t kEnumsByName[];

// Registration state, written on the start-up thread only.
extern bool file_registered[];
extern uint32_t registration_order[];
extern uint32_t registration_count;

// The compressed descriptor of each file, made on first request.
struct GzipSlot {
  std::once_flag once;
  const std::string* value = nullptr;
};
extern GzipSlot gzip_slots[];

// Runs the registration function of kFiles[index].
void RegisterFile(uint32_t index);

// Adds a generated file's descriptor table to the runtime's generated pool.
void AddGeneratedFile(const google::protobuf::internal::DescriptorTable* table);

}  // namespace tallowin::schemas::frame_data
