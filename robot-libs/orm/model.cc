#include "robot-libs/orm/model.h"

namespace tallowin::orm {

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kInt32: return "int32";
    case Kind::kInt64: return "int64";
    case Kind::kUint32: return "uint32";
    case Kind::kUint64: return "uint64";
    case Kind::kFloat: return "float";
    case Kind::kDouble: return "double";
    case Kind::kBool: return "bool";
    case Kind::kString: return "string";
    case Kind::kBytes: return "bytes";
    case Kind::kTime: return "time";
    case Kind::kDuration: return "duration";
    case Kind::kCustom: return "custom";
  }
  return "?";
}

}  // namespace tallowin::orm
