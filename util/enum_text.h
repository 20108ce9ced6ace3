// Names of enum values.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>

namespace tallowin::util {

// The declared name of number in the enum, or the number in decimal.
std::string EnumText(const google::protobuf::EnumDescriptor* d, int number);

}  // namespace tallowin::util
