// The one-line text form of messages.
#pragma once

#include <google/protobuf/message.h>

#include <string>

namespace tallowin {

// Every set field in declaration order as `name: value`, entries separated by
// single spaces: strings in double quotes with escapes (UTF-8 kept), enum
// values by name or, for a number the enum does not declare, by number, nested
// messages between braces, one entry per list element, map entries in key
// order. Secret fields print as "***". An empty message gives the empty text.
std::string ShortText(const google::protobuf::Message& message);

// As above; "<nil>" for an absent message.
std::string ShortText(const google::protobuf::Message* message);

}  // namespace tallowin
