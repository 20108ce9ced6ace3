/*
 * Supplies the gzipped file descriptor and index path that legacy descriptor accessors return,
 * reusing a registered schema's bytes or compressing them once per file.
 */
#include "schemas/legacy.h"

#include <google/protobuf/descriptor.h>

#include <map>
#include <memory>
#include <mutex>

#include "robot-libs/protobuf/descriptors.h"
#include "schemas/frame.h"

namespace tallowin::schemas {

const std::string& RawDescGZIP(const google::protobuf::FileDescriptor* file) {
  if (auto schema = FindFile(file->name()); schema && schema->has_gzip_accessor()) return *schema->RawDescGZIP();
  static std::mutex mu;
  // Held by pointer and not deleted, so returned references stay valid through static destruction.
  static auto* made = new std::map<const google::protobuf::FileDescriptor*, std::unique_ptr<const std::string>>;
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = (*made)[file];
  // An empty slot means first use of this file; the lock keeps two threads from filling it
  // together.
  if (!slot) slot = std::make_unique<const std::string>(GzipStored(SerializedDescriptor(file)));
  return *slot;
}

LegacyDescriptor LegacyMessageDescriptor(const google::protobuf::Descriptor* message) {
  return {&RawDescGZIP(message->file()), MessageIndexPath(message)};
}

LegacyDescriptor LegacyEnumDescriptor(const google::protobuf::EnumDescriptor* e) {
  return {&RawDescGZIP(e->file()), EnumIndexPath(e)};
}

}  // namespace tallowin::schemas
