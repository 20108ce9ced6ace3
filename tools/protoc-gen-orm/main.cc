// protoc-gen-orm: generates the database model of every record message of a
// schema file (a message whose option (gorm.opts).ormable is true):
//
//   <file>.orm.h   struct <R>ORM with one member per stored field, in byte
//                  order of the member names (the column order); TableName,
//                  the column table, ToPB; ToORM of the record.
//   <file>.orm.cc  the conversions and the column table.
//
// The conversions follow the record store's rules field by field (see
// docs/record-store.md). Parameter: hooks=<folder>, the folder (on the
// include path) whose <file>.h holds a file's hand-written hooks; the
// generated conversions include it when it exists, so a specialised hook
// trait is seen there.
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "options/gorm.pb.h"
#include "robot-libs/orm/naming.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
namespace cpp = google::protobuf::compiler::cpp;

// How one stored field is held and converted.
enum class Handling {
  kUUID,      // utils.UUID -> gormtype::UUID
  kTime,      // google.protobuf.Timestamp -> std::optional<orm::Time>
  kDuration,  // google.protobuf.Duration -> std::optional<std::chrono::nanoseconds>
  kEncoded,   // any other message -> std::string of its encoding
  kEnum,      // enumeration -> int32_t
  kScalar,    // numbers, bool, string, bytes: copied
};

struct Member {
  const FieldDescriptor* field;
  std::string name;    // model member, e.g. PBStreamAddr
  std::string column;  // e.g. pb_stream_addr
  std::string tag;     // the mapping tag
  Handling handling;
  std::string cpp_type;  // the member's C++ type
  std::string kind;      // orm::Kind enumerator
  std::string init;      // default member initialiser, "" for none
};

struct Record {
  const Descriptor* message;
  std::string model;  // <R>ORM
  std::string table;
  std::vector<Member> members;  // in byte order of their names
};

std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

std::string StripProto(const std::string& name) {
  return name.size() > 6 && name.substr(name.size() - 6) == ".proto" ? name.substr(0, name.size() - 6) : name;
}

std::string CppNamespace(const FileDescriptor* file) {
  std::string ns = file->package();
  std::string out;
  for (char c : ns) {
    if (c == '.') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// A C++ string literal of a text.
std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string TagOf(const FieldDescriptor* f) {
  std::vector<std::string> parts;
  const gorm::GormFieldOptions& opts = f->options().GetExtension(gorm::field);
  if (opts.has_tag()) {
    const gorm::GormTag& tag = opts.tag();
    if (!tag.type().empty()) parts.push_back("type:" + tag.type());
    if (tag.primary_key()) parts.push_back("primaryKey");
    if (tag.auto_increment()) parts.push_back("autoIncrement");
  } else if (f->type() == FieldDescriptor::TYPE_BYTES) {
    parts.push_back("type:bytea");
  }
  return Join(parts, ";");
}

bool MemberOf(const FieldDescriptor* f, Member* m, std::string* error) {
  m->field = f;
  m->name = tallowin::orm::MemberName(f->name());
  m->column = tallowin::orm::ColumnName(m->name);
  m->tag = TagOf(f);
  if (f->real_containing_oneof() != nullptr || (f->has_presence() && f->type() != FieldDescriptor::TYPE_MESSAGE)) {
    *error = f->full_name() + ": a oneof or optional field cannot be stored in a record";
    return false;
  }
  if (f->is_repeated()) {
    *error = f->full_name() + ": a repeated field other than an enumeration cannot be stored in a record";
    return false;
  }
  switch (f->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
    case FieldDescriptor::TYPE_GROUP: {
      const std::string& type = f->message_type()->full_name();
      if (type == "utils.UUID") {
        m->handling = Handling::kUUID;
        m->cpp_type = "::tallowin::gormtype::UUID";
        m->kind = "kCustom";
      } else if (type == "google.protobuf.Timestamp") {
        m->handling = Handling::kTime;
        m->cpp_type = "std::optional<::tallowin::orm::Time>";
        m->kind = "kTime";
      } else if (type == "google.protobuf.Duration") {
        m->handling = Handling::kDuration;
        m->cpp_type = "std::optional<std::chrono::nanoseconds>";
        m->kind = "kDuration";
      } else {
        m->handling = Handling::kEncoded;
        m->cpp_type = "std::string";
        m->kind = "kBytes";
      }
      return true;
    }
    case FieldDescriptor::TYPE_ENUM:
      m->handling = Handling::kEnum;
      m->cpp_type = "int32_t";
      m->kind = "kInt32";
      m->init = "0";
      return true;
    case FieldDescriptor::TYPE_STRING:
      m->cpp_type = "std::string";
      m->kind = "kString";
      break;
    case FieldDescriptor::TYPE_BYTES:
      m->cpp_type = "std::string";
      m->kind = "kBytes";
      break;
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_SINT32:
    case FieldDescriptor::TYPE_SFIXED32:
      m->cpp_type = "int32_t";
      m->kind = "kInt32";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_SINT64:
    case FieldDescriptor::TYPE_SFIXED64:
      m->cpp_type = "int64_t";
      m->kind = "kInt64";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_FIXED32:
      m->cpp_type = "uint32_t";
      m->kind = "kUint32";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_FIXED64:
      m->cpp_type = "uint64_t";
      m->kind = "kUint64";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_FLOAT:
      m->cpp_type = "float";
      m->kind = "kFloat";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_DOUBLE:
      m->cpp_type = "double";
      m->kind = "kDouble";
      m->init = "0";
      break;
    case FieldDescriptor::TYPE_BOOL:
      m->cpp_type = "bool";
      m->kind = "kBool";
      m->init = "false";
      break;
  }
  m->handling = Handling::kScalar;
  return true;
}

bool RecordOf(const Descriptor* d, Record* r, std::string* error) {
  r->message = d;
  r->model = d->name() + "ORM";
  r->table = tallowin::orm::TableName(d->name());
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated() && f->type() == FieldDescriptor::TYPE_ENUM) continue;  // carried on the wire only
    Member m;
    if (!MemberOf(f, &m, error)) return false;
    for (const Member& other : r->members) {
      if (other.name == m.name) {
        *error = d->full_name() + ": fields " + other.field->name() + " and " + f->name() + " make the same member " +
                 m.name;
        return false;
      }
      if (other.column == m.column) {
        *error = d->full_name() + ": fields " + other.field->name() + " and " + f->name() + " make the same column " +
                 m.column;
        return false;
      }
    }
    r->members.push_back(m);
  }
  std::sort(r->members.begin(), r->members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  return true;
}

bool IsRecord(const Descriptor* d) { return d->options().GetExtension(gorm::opts).ormable(); }

const Member& MemberOfField(const Record& r, const FieldDescriptor* f) {
  for (const Member& m : r.members) {
    if (m.field == f) return m;
  }
  abort();  // every stored field has a member
}

class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }

  bool Generate(const FileDescriptor* file, const std::string& parameter, GeneratorContext* ctx,
                std::string* error) const override {
    std::string hooks_dir;
    for (const std::string& p : Split(parameter, ',')) {
      if (p.rfind("hooks=", 0) == 0) {
        hooks_dir = p.substr(6);
      } else if (!p.empty()) {
        *error = "unknown parameter " + p;
        return false;
      }
    }
    std::vector<Record> records;
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      for (int j = 0; j < d->nested_type_count(); ++j) {
        if (IsRecord(d->nested_type(j))) {
          *error = d->nested_type(j)->full_name() + ": a nested message cannot be a record";
          return false;
        }
      }
      if (!IsRecord(d)) continue;
      Record r;
      if (!RecordOf(d, &r, error)) return false;
      records.push_back(std::move(r));
    }
    std::string stem = StripProto(file->name());
    WriteHeader(file, stem, records, ctx);
    WriteSource(file, stem, hooks_dir, records, ctx);
    return true;
  }

 private:
  static std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= s.size()) {
      size_t end = s.find(sep, pos);
      if (end == std::string::npos) end = s.size();
      out.push_back(s.substr(pos, end - pos));
      pos = end + 1;
    }
    return out;
  }

  static void Write(GeneratorContext* ctx, const std::string& name, const std::string& text) {
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(name));
    google::protobuf::io::Printer p(out.get(), '$');
    p.PrintRaw(text);
  }

  static void WriteHeader(const FileDescriptor* file, const std::string& stem, const std::vector<Record>& records,
                          GeneratorContext* ctx) {
    std::string h;
    h += "// Generated by protoc-gen-orm from " + file->name() + ". Do not edit.\n";
    h += "#pragma once\n\n";
    h += "#include <chrono>\n#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n\n";
    h += "#include \"" + stem + ".pb.h\"\n";
    h += "#include \"robot-libs/gormtype/uuid.h\"\n";
    h += "#include \"robot-libs/orm/model.h\"\n";
    h += "#include \"robot-libs/orm/value.h\"\n";
    h += "#include \"robot-libs/utils/error.h\"\n\n";
    if (records.empty()) {
      h += "// " + file->name() + " has no record message.\n";
      Write(ctx, stem + ".orm.h", h);
      return;
    }
    h += "namespace " + CppNamespace(file) + " {\n\n";
    for (const Record& r : records) {
      // Fully qualified: a member may bear the name of a message.
      const std::string msg = cpp::QualifiedClassName(r.message);
      h += "// The database model of " + r.message->full_name() + ", table \"" + r.table + "\".\n";
      h += "struct " + r.model + " {\n";
      for (const Member& m : r.members) {
        h += "  " + m.cpp_type + " " + m.name + (m.init.empty() ? "" : " = " + m.init) + ";\n";
      }
      h += "\n  static constexpr std::string_view TableName() { return " + Literal(r.table) + "; }\n";
      h += "  // The columns in member order, with their mapping tags.\n";
      h += "  static const ::tallowin::orm::Table& Table();\n";
      h += "  // The record of this row. Stops at the first failure and returns it, "
           "with\n";
      h += "  // *out filled as far as it got.\n";
      h += "  ::tallowin::Error ToPB(const ::tallowin::orm::Context& ctx, " + msg + "* out) const;\n\n";
      h += "  friend bool operator==(const " + r.model + "&, const " + r.model + "&) = default;\n";
      h += "};\n\n";
      h += "// The row of a " + r.message->name() + ". Stops at the first failure and returns it, with\n";
      h += "// *out filled as far as it got.\n";
      h += "::tallowin::Error ToORM(const ::tallowin::orm::Context& ctx, const " + msg + "& in, " + r.model +
           "* out);\n\n";
    }
    h += "}  // namespace " + CppNamespace(file) + "\n";
    Write(ctx, stem + ".orm.h", h);
  }

  static std::string ToORMField(const Member& m) {
    const std::string acc = cpp::FieldName(m.field);
    switch (m.handling) {
      case Handling::kUUID:
        return "  if (in.has_" + acc +
               "()) {\n"
               "    ::tallowin::Result<::tallowin::UUID> v = ::tallowin::ToUUID(&in." +
               acc +
               "());\n"
               "    if (!v) return v.error();\n"
               "    out->" +
               m.name +
               " = *v;\n"
               "  }\n";
      case Handling::kTime:
        return "  if (in.has_" + acc + "()) out->" + m.name + " = ::tallowin::orm::FromTimestamp(in." + acc + "());\n";
      case Handling::kDuration:
        return "  if (in.has_" + acc + "()) out->" + m.name + " = ::tallowin::orm::FromDuration(in." + acc + "());\n";
      case Handling::kEncoded:
        return "  if (in.has_" + acc + "()) {\n    if (::tallowin::Error e = ::tallowin::orm::EncodeColumn(in." + acc +
               "(), &out->" + m.name + ")) return e;\n  }\n";
      case Handling::kEnum: return "  out->" + m.name + " = static_cast<int32_t>(in." + acc + "());\n";
      case Handling::kScalar: {
        std::string check;
        // A text the record's readers could not decode is refused.
        if (m.field->type() == FieldDescriptor::TYPE_STRING &&
            m.field->file()->syntax() == FileDescriptor::SYNTAX_PROTO3) {
          check = "  if (!::tallowin::ValidUtf8(in." + acc + "())) return ::tallowin::orm::InvalidUtf8Error(" +
                  Literal(m.field->full_name()) + ");\n";
        }
        return check + "  out->" + m.name + " = in." + acc + "();\n";
      }
    }
    return "";
  }

  static std::string ToPBField(const Member& m) {
    const std::string acc = cpp::FieldName(m.field);
    switch (m.handling) {
      case Handling::kUUID: return "  out->mutable_" + acc + "()->set_uuid(" + m.name + ".Raw());\n";
      case Handling::kTime:
        return "  if (" + m.name + ") ::tallowin::orm::ToTimestamp(*" + m.name + ", out->mutable_" + acc + "());\n";
      case Handling::kDuration:
        return "  if (" + m.name + ") ::tallowin::orm::ToDuration(*" + m.name + ", out->mutable_" + acc + "());\n";
      case Handling::kEncoded:
        return "  if (!out->mutable_" + acc + "()->ParseFromString(" + m.name +
               ")) return ::tallowin::orm::DecodeError();\n";
      case Handling::kEnum:
        return "  out->set_" + acc + "(static_cast<" + cpp::QualifiedClassName(m.field->enum_type()) + ">(" + m.name +
               "));\n";
      case Handling::kScalar: return "  out->set_" + acc + "(" + m.name + ");\n";
    }
    return "";
  }

  static void WriteSource(const FileDescriptor* file, const std::string& stem, const std::string& hooks_dir,
                          const std::vector<Record>& records, GeneratorContext* ctx) {
    std::string s;
    s += "// Generated by protoc-gen-orm from " + file->name() + ". Do not edit.\n";
    s += "#include \"" + stem + ".orm.h\"\n\n";
    if (records.empty()) {
      Write(ctx, stem + ".orm.cc", s);
      return;
    }
    s += "#include \"robot-libs/orm/proto.h\"\n";
    if (!hooks_dir.empty()) {
      std::string hooks = hooks_dir + "/" + stem + ".h";
      s += "\n// Hand-written hooks of this file's records, where there are any.\n";
      s += "#if __has_include(\"" + hooks + "\")\n#include \"" + hooks + "\"\n#endif\n";
    }
    s += "\nnamespace " + CppNamespace(file) + " {\n";
    for (const Record& r : records) {
      const std::string msg = cpp::QualifiedClassName(r.message);
      // ToORM, in the message's field order.
      s += "\n::tallowin::Error ToORM([[maybe_unused]] const ::tallowin::orm::Context& ctx, const " + msg + "& in, " +
           r.model + "* out) {\n";
      s += "  *out = " + r.model + "();\n";
      s += "  if constexpr (::tallowin::orm::kHookGiven<::tallowin::orm::WithBeforeToORM<" + msg + ">>) {\n";
      s += "    if (::tallowin::Error e = ::tallowin::orm::CallBeforeToORM(ctx, in, out)) return e;\n  }\n";
      for (int i = 0; i < r.message->field_count(); ++i) {
        const FieldDescriptor* f = r.message->field(i);
        if (f->is_repeated()) continue;
        s += ToORMField(MemberOfField(r, f));
      }
      s += "  if constexpr (::tallowin::orm::kHookGiven<::tallowin::orm::WithAfterToORM<" + msg + ">>) {\n";
      s += "    return ::tallowin::orm::CallAfterToORM(ctx, in, out);\n  }\n";
      s += "  return ::tallowin::Error();\n}\n";
      // ToPB, in the message's field order.
      s += "\n::tallowin::Error " + r.model + "::ToPB([[maybe_unused]] const ::tallowin::orm::Context& ctx, " + msg +
           "* out) const {\n";
      s += "  out->Clear();\n";
      s += "  if constexpr (::tallowin::orm::kHookGiven<::tallowin::orm::WithBeforeToPB<" + msg + ">>) {\n";
      s += "    if (::tallowin::Error e = ::tallowin::orm::CallBeforeToPB(ctx, *this, out)) return e;\n  }\n";
      for (int i = 0; i < r.message->field_count(); ++i) {
        const FieldDescriptor* f = r.message->field(i);
        if (f->is_repeated()) continue;
        s += ToPBField(MemberOfField(r, f));
      }
      s += "  if constexpr (::tallowin::orm::kHookGiven<::tallowin::orm::WithAfterToPB<" + msg + ">>) {\n";
      s += "    return ::tallowin::orm::CallAfterToPB(ctx, *this, out);\n  }\n";
      s += "  return ::tallowin::Error();\n}\n";
      // The column table.
      s += "\nconst ::tallowin::orm::Table& " + r.model + "::Table() {\n";
      s += "  using ::tallowin::orm::Kind;\n  using ::tallowin::orm::MakeColumn;\n";
      s += "  static const ::tallowin::orm::Column kColumns[] = {\n";
      for (const Member& m : r.members) {
        s += "      MakeColumn<&" + r.model + "::" + m.name + ", Kind::" + m.kind + ">(" + Literal(m.name) + ", " +
             Literal(m.column) + ", " + Literal(m.tag) + "),\n";
      }
      s += "  };\n";
      s += "  static const ::tallowin::orm::Table kTable{TableName(), kColumns};\n";
      s += "  return kTable;\n}\n";
    }
    s += "\n}  // namespace " + CppNamespace(file) + "\n";
    Write(ctx, stem + ".orm.cc", s);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
