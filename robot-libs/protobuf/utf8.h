// Finding text fields that are not UTF-8.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace tallowin {

// The first set text (not byte) field at or below m, in declaration order
// and depth first, whose value (or one of whose values) is not well-formed
// UTF-8; nullptr when there is none. The runtime writes such a field (and
// logs a complaint) but refuses it when decoding.
const google::protobuf::FieldDescriptor* InvalidUtf8Field(const google::protobuf::Message& m);

}  // namespace tallowin
