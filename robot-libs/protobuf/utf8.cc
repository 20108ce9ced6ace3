#include "robot-libs/protobuf/utf8.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "robot-libs/utils/text.h"

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool ReachesText(const Descriptor* d, std::unordered_set<const Descriptor*>& seen) {
  if (!seen.insert(d).second) return false;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->type() == FieldDescriptor::TYPE_STRING) return true;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && ReachesText(f->message_type(), seen)) return true;
  }
  return false;
}

// Whether a message of type d can hold a text field at any depth; messages
// of other types are not walked (lists of poses are most of what records
// carry). Kept per thread, so that no lock is taken.
bool HoldsText(const Descriptor* d) {
  thread_local std::unordered_map<const Descriptor*, bool> known;
  auto [it, added] = known.try_emplace(d, false);
  if (added) {
    std::unordered_set<const Descriptor*> seen;
    it->second = ReachesText(d, seen);
  }
  return it->second;
}

}  // namespace

const FieldDescriptor* InvalidUtf8Field(const Message& m) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  std::string scratch;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      if (f->is_repeated()) {
        for (int k = 0, n = r->FieldSize(m, f); k < n; ++k) {
          if (!ValidUtf8(r->GetRepeatedStringReference(m, f, k, &scratch))) return f;
        }
      } else if ((!f->has_presence() || r->HasField(m, f)) && !ValidUtf8(r->GetStringReference(m, f, &scratch))) {
        return f;
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && HoldsText(f->message_type())) {
      if (f->is_repeated()) {
        for (int k = 0, n = r->FieldSize(m, f); k < n; ++k) {
          if (const FieldDescriptor* bad = InvalidUtf8Field(r->GetRepeatedMessage(m, f, k))) return bad;
        }
      } else if (r->HasField(m, f)) {
        if (const FieldDescriptor* bad = InvalidUtf8Field(r->GetMessage(m, f))) return bad;
      }
    }
  }
  return nullptr;
}

}  // namespace tallowin
