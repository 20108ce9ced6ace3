// Every message type of the project's schemas, for targets that read a
// message of a type the input chooses.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tallowin::fuzz {

// Message types of every schema file, nested ones included, in a fixed order.
const std::vector<const google::protobuf::Descriptor*>& MessageTypes();

// A new message of the type named by the first line of in (which is taken
// off): the type of that full name or, for any other line, one picked by
// the line's bytes; nullptr when in holds no line break. The runtime's own
// log lines are silenced from the first call on.
std::unique_ptr<google::protobuf::Message> NewPickedMessage(std::string_view* in);

}  // namespace tallowin::fuzz
