// The legacy descriptor pair of a message or enum: the compressed descriptor
// of its file and its index path. A schema file's compressed descriptor is
// its frame's (SchemaFile::RawDescGZIP); any other file's is made here from
// the generated pool.
#pragma once

#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class FileDescriptor;
}  // namespace google::protobuf

namespace tallowin::schemas {

// The file's compressed descriptor (GzipStored, schemas/frame.h), made on the
// first call; every call returns the same bytes (the same string) for the
// life of the process. Concurrent first calls make it once.
const std::string& RawDescGZIP(const google::protobuf::FileDescriptor* file);

// The compressed descriptor of the type's file and the type's index path
// (MessageIndexPath, EnumIndexPath: robot-libs/protobuf/descriptors.h).
struct LegacyDescriptor {
  const std::string* gzip;
  std::vector<int> path;
};
LegacyDescriptor LegacyMessageDescriptor(const google::protobuf::Descriptor* message);
LegacyDescriptor LegacyEnumDescriptor(const google::protobuf::EnumDescriptor* e);

}  // namespace tallowin::schemas
