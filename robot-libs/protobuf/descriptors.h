// What the schema files offer beyond the generated classes, derived at run
// time from the generated descriptor pool: the serialized descriptor of each
// file, the index paths of messages and enums, enum names and numbers, and
// each file's types in their flattened order. The compressed descriptor and
// the legacy descriptor pairs built on these are schemas/legacy.h.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tallowin {

// The file's descriptor in the protocol-buffers wire form, JSON names of all
// fields included.
std::string SerializedDescriptor(const google::protobuf::FileDescriptor* file);

// The index path of a message: its index among the top-level messages,
// followed by its index among each parent's nested messages; of an enum:
// [index] for a top-level enum, else the path of its message followed by its
// index among that message's enums.
std::vector<int> MessageIndexPath(const google::protobuf::Descriptor* message);
std::vector<int> EnumIndexPath(const google::protobuf::EnumDescriptor* e);

// The declared name of the number, or the number in decimal.
std::string EnumName(const google::protobuf::EnumDescriptor* e, int number);

// The number of a declared value name.
std::optional<int> EnumNumber(const google::protobuf::EnumDescriptor* e, std::string_view name);

// EnumName for a generated enum type: EnumString(pose_enum_value).
template <typename E, typename = std::enable_if_t<google::protobuf::is_proto_enum<E>::value>>
std::string EnumString(E value) {
  return EnumName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

// The file's message types in flattened order (the top-level messages in
// declaration order, then for each of them its nested messages, map entries
// included, depth first), and its enums likewise (the top-level enums, then
// the enums of each message in the same walk).
std::vector<const google::protobuf::Descriptor*> FlattenedMessages(const google::protobuf::FileDescriptor* file);
std::vector<const google::protobuf::EnumDescriptor*> FlattenedEnums(const google::protobuf::FileDescriptor* file);

}  // namespace tallowin
