/*
 * Turns the first line of a fuzz input into a new, empty protobuf message. The first call walks
 * the schema files through the generated descriptor pool into a list kept for the life of the
 * process. A full type name is looked up in the pool itself, while any other line is hashed to an
 * index in the list, so the list's order and length decide which type such an input gets.
 */
#include "message_types.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <functional>
#include <string>

#include "fuzz_support.h"

namespace tallowin::fuzz {

// Generated from the schema list at configure time.
extern const char* const kSchemaFiles[];
extern const size_t kSchemaFileCount;

void SilenceProtobufLogging() { google::protobuf::SetLogHandler(nullptr); }

const std::vector<const google::protobuf::Descriptor*>& MessageTypes() {
  static const auto* types = [] {
    SilenceProtobufLogging();
    auto* out = new std::vector<const google::protobuf::Descriptor*>;
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    std::function<void(const google::protobuf::Descriptor*)> add = [&](const google::protobuf::Descriptor* d) {
      // Map fields have synthetic entry types nested in their message; they are left out of the
      // hashed picks.
      if (d->options().map_entry()) return;
      out->push_back(d);
      for (int i = 0; i < d->nested_type_count(); ++i) add(d->nested_type(i));
    };
    for (size_t i = 0; i < kSchemaFileCount; ++i) {
      const auto* file = pool->FindFileByName(kSchemaFiles[i]);
      if (file == nullptr) continue;
      for (int k = 0; k < file->message_type_count(); ++k) add(file->message_type(k));
    }
    return out;
  }();
  return *types;
}

std::unique_ptr<google::protobuf::Message> NewPickedMessage(std::string_view* in) {
  const auto& types = MessageTypes();
  size_t nl = in->find('\n');
  // Returns with in untouched; a non-empty list also keeps the modulo below from dividing by zero.
  if (nl == std::string_view::npos || types.empty()) return nullptr;
  const google::protobuf::Descriptor* type = nullptr;
  std::string name(in->substr(0, nl));
  in->remove_prefix(nl + 1);
  type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (type == nullptr) {
    // The line "ab" gives 97 * 131 + 98 = 12805, which among 10 types picks index 5.
    size_t h = 0;
    for (unsigned char c : name) h = h * 131 + c;
    type = types[h % types.size()];
  }
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

}  // namespace tallowin::fuzz
