/*
 * Answers questions about a schema by walking protobuf's in-memory descriptors. The index paths
 * climb from a type to its outermost parent, while the flattened lists go down from the file
 * through WalkNested. Returned pointers belong to the descriptor pool, which must outlive them.
 */
#include "robot-libs/protobuf/descriptors.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

// Lists a message before its own nested messages. m itself is not added; that is left to the
// caller.
void WalkNested(const Descriptor* m, std::vector<const Descriptor*>* out) {
  for (int i = 0; i < m->nested_type_count(); ++i) {
    out->push_back(m->nested_type(i));
    WalkNested(m->nested_type(i), out);
  }
}

}  // namespace

std::string SerializedDescriptor(const FileDescriptor* file) {
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // CopyTo leaves the JSON names out, so they need this second step.
  file->CopyJsonNameTo(&proto);
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  proto.SerializeToCodedStream(&coded);
  // Gives back the unused part of the stream's buffer; otherwise out would end in surplus bytes.
  coded.Trim();
  return out;
}

std::vector<int> MessageIndexPath(const Descriptor* message) {
  std::vector<int> path;
  // Collected from the inside out, then reversed: the second message nested in the file's first
  // gives 1, 0 and then {0, 1}.
  for (const Descriptor* m = message; m != nullptr; m = m->containing_type()) path.push_back(m->index());
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<int> EnumIndexPath(const EnumDescriptor* e) {
  std::vector<int> path;
  if (e->containing_type() != nullptr) path = MessageIndexPath(e->containing_type());
  path.push_back(e->index());
  return path;
}

std::string EnumName(const EnumDescriptor* e, int number) {
  const google::protobuf::EnumValueDescriptor* v = e == nullptr ? nullptr : e->FindValueByNumber(number);
  return v != nullptr ? v->name() : std::to_string(number);
}

std::optional<int> EnumNumber(const EnumDescriptor* e, std::string_view name) {
  const google::protobuf::EnumValueDescriptor* v = e->FindValueByName(std::string(name));
  if (v == nullptr) return std::nullopt;
  return v->number();
}

std::vector<const Descriptor*> FlattenedMessages(const FileDescriptor* file) {
  std::vector<const Descriptor*> out;
  for (int i = 0; i < file->message_type_count(); ++i) out.push_back(file->message_type(i));
  // A separate loop, so that top-level messages come first: A with nested B, then C, gives A, C,
  // B.
  for (int i = 0; i < file->message_type_count(); ++i) WalkNested(file->message_type(i), &out);
  return out;
}

std::vector<const EnumDescriptor*> FlattenedEnums(const FileDescriptor* file) {
  std::vector<const EnumDescriptor*> out;
  for (int i = 0; i < file->enum_type_count(); ++i) out.push_back(file->enum_type(i));
  std::vector<const Descriptor*> walk;
  for (int i = 0; i < file->message_type_count(); ++i) {
    walk.push_back(file->message_type(i));
    WalkNested(file->message_type(i), &walk);
  }
  for (const Descriptor* m : walk)
    for (int i = 0; i < m->enum_type_count(); ++i) out.push_back(m->enum_type(i));
  return out;
}

}  // namespace tallowin
