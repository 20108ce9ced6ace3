// The frame's meeting points with the runtime's generated pool.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_message_reflection.h>

#include "schemas/frame.h"

namespace tallowin::schemas {

const google::protobuf::Descriptor* MessageSlot::descriptor() const {
  // The pool is searched by full name on every call, and a name it does not hold gives nullptr.
  return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name()));
}

const google::protobuf::FileDescriptor* SchemaFile::descriptor() const {
  if (!registered()) return nullptr;
  return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(path()));
}

void frame_data::AddGeneratedFile(const google::protobuf::internal::DescriptorTable* table) {
  // The temporary's constructor does the adding, so the object itself need not be kept.
  google::protobuf::internal::AddDescriptorsRunner{table};
}

}  // namespace tallowin::schemas
