/*
 * Looks the number up in the descriptor; an undeclared value still yields text, its digits.
 */
#include "util/enum_text.h"

namespace tallowin::util {

std::string EnumText(const google::protobuf::EnumDescriptor* d, int number) {
  const google::protobuf::EnumValueDescriptor* v = d->FindValueByNumber(number);
  return v != nullptr ? v->name() : std::to_string(number);
}

}  // namespace tallowin::util
