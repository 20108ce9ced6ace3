#include "robot-libs/protobuf/descriptors.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

uint32_t Crc32(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void PutLE32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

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
  file->CopyJsonNameTo(&proto);
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  proto.SerializeToCodedStream(&coded);
  coded.Trim();
  return out;
}

std::string GzipStored(std::string_view data) {
  static constexpr char kHeader[] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
  std::string out(kHeader, sizeof kHeader);
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(65535, data.size() - pos);
    bool last = pos + n == data.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xff));
    out.push_back(static_cast<char>((~n >> 8) & 0xff));
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  PutLE32(&out, Crc32(data));
  PutLE32(&out, static_cast<uint32_t>(data.size()));
  return out;
}

const std::string& RawDescGZIP(const FileDescriptor* file) {
  static std::mutex mu;
  static auto* made = new std::map<const FileDescriptor*, std::unique_ptr<const std::string>>;
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = (*made)[file];
  if (!slot) slot = std::make_unique<const std::string>(GzipStored(SerializedDescriptor(file)));
  return *slot;
}

std::vector<int> MessageIndexPath(const Descriptor* message) {
  std::vector<int> path;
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

LegacyDescriptor LegacyMessageDescriptor(const Descriptor* message) {
  return {&RawDescGZIP(message->file()), MessageIndexPath(message)};
}

LegacyDescriptor LegacyEnumDescriptor(const EnumDescriptor* e) {
  return {&RawDescGZIP(e->file()), EnumIndexPath(e)};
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
