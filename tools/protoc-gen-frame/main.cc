// protoc plugin writing the schemas' frame as constant data (see
// schemas/frame_data.h): run once over every schema file, it writes
// "schemas/frame_data.cc" (the tables, each file's registration function and
// RegisterAll) and "schemas/frame_files.h" (the per-file functions).
//
// Parameter: cloud_order=<file>, the cloud files' registration order, one
// file stem a line ("#" starts a comment). A cloud file missing from the
// list, a template the route compiler refuses, or a binding whose fields the
// request does not have fails the run, and with it the build.
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "robot-libs/httprule/pattern.h"
#include "robot-libs/httprule/template.h"
#include "robot-libs/utils/error.h"

namespace tallowin::frame_gen {
namespace {

namespace pb = google::protobuf;

constexpr int kHttpRuleField = 72295728;  // google.api.http on MethodOptions

enum Group { kUtils = 0, kRobot = 1, kToolkit = 2, kCloud = 3 };

Group GroupOf(const std::string& path) {
  if (path.rfind("utils/", 0) == 0) return kUtils;
  if (path.rfind("robot/", 0) == 0) return kRobot;
  if (path.rfind("cloud/", 0) == 0) return kCloud;
  return kToolkit;
}

// The schema name in upper camel case: the first letter upper-cased, an
// underscore before a lower-case letter dropped and that letter upper-cased,
// every other character kept (HAIC_level -> HAICLevel, tool_box_slot_1 ->
// ToolBoxSlot_1).
std::string CodeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '_' && i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]))) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[++i]))));
    } else if (out.empty()) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string MessageCodeName(const pb::Descriptor* m) {
  if (m->containing_type() == nullptr) return CodeName(m->name());
  return MessageCodeName(m->containing_type()) + "_" + CodeName(m->name());
}

std::string EnumCodeName(const pb::EnumDescriptor* e) {
  if (e->containing_type() == nullptr) return CodeName(e->name());
  return MessageCodeName(e->containing_type()) + "_" + CodeName(e->name());
}

// "cloud/lumarok-canal.proto" -> "cloud_lumarok_canal_proto".
std::string FileStem(const std::string& path) {
  std::string out;
  for (char c : path) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

// The name protoc's C++ code gives the file's descriptor table.
std::string DescriptorTableName(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "descriptor_table_";
  for (unsigned char c : path) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'_', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

std::vector<int> MessagePath(const pb::Descriptor* m) {
  std::vector<int> path;
  for (; m != nullptr; m = m->containing_type()) path.insert(path.begin(), m->index());
  return path;
}

void WalkNested(const pb::Descriptor* m, std::vector<const pb::Descriptor*>* out) {
  for (int i = 0; i < m->nested_type_count(); ++i) {
    out->push_back(m->nested_type(i));
    WalkNested(m->nested_type(i), out);
  }
}

// Top-level messages, then each one's nested messages depth first.
std::vector<const pb::Descriptor*> FlatMessages(const pb::FileDescriptor* f) {
  std::vector<const pb::Descriptor*> out;
  for (int i = 0; i < f->message_type_count(); ++i) out.push_back(f->message_type(i));
  for (int i = 0; i < f->message_type_count(); ++i) WalkNested(f->message_type(i), &out);
  return out;
}

// Top-level enums, then those of each message, messages walked depth first.
std::vector<const pb::EnumDescriptor*> FlatEnums(const pb::FileDescriptor* f) {
  std::vector<const pb::EnumDescriptor*> out;
  for (int i = 0; i < f->enum_type_count(); ++i) out.push_back(f->enum_type(i));
  std::vector<const pb::Descriptor*> walk;
  for (int i = 0; i < f->message_type_count(); ++i) {
    walk.push_back(f->message_type(i));
    WalkNested(f->message_type(i), &walk);
  }
  for (const pb::Descriptor* m : walk) {
    for (int i = 0; i < m->enum_type_count(); ++i) out.push_back(m->enum_type(i));
  }
  return out;
}

int ExtensionCount(const pb::FileDescriptor* f) {
  int n = f->extension_count();
  std::vector<const pb::Descriptor*> walk = FlatMessages(f);
  for (const pb::Descriptor* m : walk) n += m->extension_count();
  return n;
}

// Bytes as C++ string literal pieces, octal escapes for all but plain text.
std::string Literal(const std::string& bytes) {
  std::string out = "    \"";
  size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '?') {
      out.push_back(static_cast<char>(c));
      ++line;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      line += 4;
    }
  }
  return out + "\"";
}

struct Str {
  uint32_t off = 0, len = 0;
};
struct Span {
  uint32_t first = 0, count = 0;
};

std::string S(Str s) { return "{" + std::to_string(s.off) + "u, " + std::to_string(s.len) + "u}"; }
std::string S(Span s) { return "{" + std::to_string(s.first) + "u, " + std::to_string(s.count) + "u}"; }

class Generator {
 public:
  Generator(const pb::compiler::CodeGeneratorRequest& request, std::vector<std::string> cloud_order)
      : request_(request), cloud_order_(std::move(cloud_order)) {}

  Error Run(pb::compiler::CodeGeneratorResponse* response) {
    for (const pb::FileDescriptorProto& proto : request_.proto_file()) {
      if (pool_.BuildFile(proto) == nullptr) return Errorf("%s: does not build", proto.name().c_str());
      protos_[proto.name()] = &proto;
    }
    if (Error err = OrderFiles()) return err;
    for (size_t i = 0; i < files_.size(); ++i) index_of_[files_[i]->name()] = static_cast<uint32_t>(i);
    for (const pb::FileDescriptor* f : files_) {
      if (Error err = AddFile(f)) return err;
    }
    auto* data = response->add_file();
    data->set_name("schemas/frame_data.cc");
    data->set_content(DataSource());
    auto* header = response->add_file();
    header->set_name("schemas/frame_files.h");
    header->set_content(FilesHeader());
    return {};
  }

 private:
  Error OrderFiles() {
    std::vector<const pb::FileDescriptor*> groups[4];
    for (const std::string& name : request_.file_to_generate()) {
      const pb::FileDescriptor* f = pool_.FindFileByName(name);
      groups[GroupOf(name)].push_back(f);
    }
    for (int g : {kUtils, kRobot, kToolkit}) {
      std::sort(groups[g].begin(), groups[g].end(),
                [](const pb::FileDescriptor* a, const pb::FileDescriptor* b) { return a->name() < b->name(); });
    }
    std::map<std::string, size_t> rank;
    for (size_t i = 0; i < cloud_order_.size(); ++i) {
      std::string path = "cloud/" + cloud_order_[i] + ".proto";
      if (!rank.emplace(path, i).second) return Errorf("cloud order: %s is listed twice", path.c_str());
    }
    for (const pb::FileDescriptor* f : groups[kCloud]) {
      if (rank.count(f->name()) == 0) return Errorf("%s: not in the cloud order list", f->name().c_str());
    }
    std::sort(
        groups[kCloud].begin(), groups[kCloud].end(),
        [&](const pb::FileDescriptor* a, const pb::FileDescriptor* b) { return rank[a->name()] < rank[b->name()]; });
    std::set<std::string> stems;
    for (const auto& g : groups) {
      for (const pb::FileDescriptor* f : g) {
        if (!stems.insert(FileStem(f->name())).second) {
          return Errorf("%s: its function names equal another file's", f->name().c_str());
        }
        files_.push_back(f);
      }
    }
    return {};
  }

  // Each distinct text once.
  Str Text(const std::string& s) {
    auto [it, added] = texts_.emplace(s, Str{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())});
    if (added) text_ += s;
    return it->second;
  }

  Span Ints(const std::vector<int>& v) {
    Span out{static_cast<uint32_t>(ints_.size()), static_cast<uint32_t>(v.size())};
    ints_.insert(ints_.end(), v.begin(), v.end());
    return out;
  }

  Span Strs(const std::vector<std::string>& v) {
    Span out{static_cast<uint32_t>(strs_.size()), static_cast<uint32_t>(v.size())};
    for (const std::string& s : v) strs_.push_back(Text(s));
    return out;
  }

  static std::string Bool(bool b) { return b ? "1" : "0"; }

  Error AddFile(const pb::FileDescriptor* f) {
    const uint32_t index = index_of_[f->name()];
    pb::FileDescriptorProto proto = *protos_[f->name()];
    proto.clear_source_code_info();
    std::string serialized;
    {
      pb::io::StringOutputStream stream(&serialized);
      pb::io::CodedOutputStream coded(&stream);
      coded.SetSerializationDeterministic(true);
      proto.SerializeToCodedStream(&coded);
    }

    std::ostringstream rec;
    const Group group = GroupOf(f->name());
    rec << "    {" << group << ", " << S(Text(f->name())) << ", " << S(Text(f->package())) << ", "
        << S(Text("file_" + FileStem(f->name()) + "_init")) << ", ";
    rec << S(Text(serialized)) << ", ";

    Span imports{static_cast<uint32_t>(import_rows_.size()), static_cast<uint32_t>(f->dependency_count())};
    std::vector<uint32_t> group_imports;
    for (int i = 0; i < f->dependency_count(); ++i) {
      const std::string& dep = f->dependency(i)->name();
      int file = -1;
      auto it = index_of_.find(dep);
      if (it != index_of_.end() && GroupOf(dep) == group) {
        file = static_cast<int>(it->second);
        group_imports.push_back(it->second);
      }
      import_rows_.push_back("    {" + S(Text(dep)) + ", " + std::to_string(file) + "},\n");
    }
    rec << S(imports) << ", ";

    std::vector<const pb::Descriptor*> messages = FlatMessages(f);
    Span message_span{static_cast<uint32_t>(message_rows_.size()), static_cast<uint32_t>(messages.size())};
    for (const pb::Descriptor* m : messages) {
      std::vector<std::string> wrappers;
      for (int i = 0; i < m->field_count(); ++i) {
        const pb::OneofDescriptor* o = m->field(i)->containing_oneof();
        if (o != nullptr && !o->is_synthetic())
          wrappers.push_back(MessageCodeName(m) + "_" + CodeName(m->field(i)->name()));
      }
      message_names_.emplace_back(m->full_name(), static_cast<uint32_t>(message_rows_.size()));
      message_rows_.push_back("    {" + S(Text(m->full_name())) + ", " + S(Text(MessageCodeName(m))) + ", " +
                              S(Ints(MessagePath(m))) + ", " + Bool(m->options().map_entry()) + ", " +
                              S(Strs(wrappers)) + ", " + std::to_string(index) + "},\n");
    }
    rec << S(message_span) << ", ";

    std::vector<const pb::EnumDescriptor*> enums = FlatEnums(f);
    Span enum_span{static_cast<uint32_t>(enum_rows_.size()), static_cast<uint32_t>(enums.size())};
    for (const pb::EnumDescriptor* e : enums) {
      std::vector<int> path = e->containing_type() ? MessagePath(e->containing_type()) : std::vector<int>{};
      path.push_back(e->index());
      // One value a number (the first declared name), ordered by number.
      std::vector<std::pair<int, std::string>> values;
      std::set<int> seen;
      for (int i = 0; i < e->value_count(); ++i) {
        if (seen.insert(e->value(i)->number()).second) values.emplace_back(e->value(i)->number(), e->value(i)->name());
      }
      std::sort(values.begin(), values.end());
      Span value_span{static_cast<uint32_t>(value_rows_.size()), static_cast<uint32_t>(values.size())};
      std::vector<int> by_name(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        by_name[i] = static_cast<int>(i);
        value_rows_.push_back("    {" + std::to_string(values[i].first) + ", " + S(Text(values[i].second)) + "},\n");
      }
      std::sort(by_name.begin(), by_name.end(), [&](int a, int b) { return values[a].second < values[b].second; });
      enum_names_.emplace_back(e->full_name(), static_cast<uint32_t>(enum_rows_.size()));
      enum_rows_.push_back("    {" + S(Text(e->full_name())) + ", " + S(Text(EnumCodeName(e))) + ", " + S(Ints(path)) +
                           ", " + S(value_span) + ", " + S(Ints(by_name)) + ", " + std::to_string(index) + "},\n");
    }
    rec << S(enum_span) << ", " << f->service_count() << ", " << ExtensionCount(f) << ", ";

    Span route_span{static_cast<uint32_t>(route_rows_.size()), 0};
    for (int s = 0; s < f->service_count(); ++s) {
      for (int m = 0; m < f->service(s)->method_count(); ++m) {
        if (Error err = AddRoutes(f->service(s)->method(m), index)) return err;
      }
    }
    route_span.count = static_cast<uint32_t>(route_rows_.size()) - route_span.first;
    rec << S(route_span) << "},\n";
    file_rows_.push_back(rec.str());

    FileFunctions fn{f->name(), FileStem(f->name()), DescriptorTableName(f->name()),
                     index,     group_imports,       !messages.empty() || !enums.empty()};
    functions_.push_back(fn);
    return {};
  }

  // The bindings of one method: its HTTP rule and the rule's additional
  // bindings.
  Error AddRoutes(const pb::MethodDescriptor* method, uint32_t file) {
    const pb::Descriptor* rule_type = pool_.FindMessageTypeByName("google.api.HttpRule");
    if (rule_type == nullptr) return {};
    const pb::UnknownFieldSet& unknown = method->options().GetReflection()->GetUnknownFields(method->options());
    for (int i = 0; i < unknown.field_count(); ++i) {
      const pb::UnknownField& field = unknown.field(i);
      if (field.number() != kHttpRuleField || field.type() != pb::UnknownField::TYPE_LENGTH_DELIMITED) continue;
      std::unique_ptr<pb::Message> rule(factory_.GetPrototype(rule_type)->New());
      if (!rule->ParseFromString(field.length_delimited())) return Fail(method, "unreadable HTTP rule");
      if (Error err = AddBinding(method, *rule, file)) return err;
      const pb::Reflection* ref = rule->GetReflection();
      const pb::FieldDescriptor* more = rule_type->FindFieldByName("additional_bindings");
      for (int k = 0; k < ref->FieldSize(*rule, more); ++k) {
        if (Error err = AddBinding(method, ref->GetRepeatedMessage(*rule, more, k), file)) return err;
      }
    }
    return {};
  }

  static Error Fail(const pb::MethodDescriptor* method, const std::string& what) {
    return Errorf("%s: %s: %s", method->file()->name().c_str(), method->full_name().c_str(), what.c_str());
  }

  // The field path resolves in the request, through singular message fields.
  static bool HasField(const pb::Descriptor* type, const std::string& dotted) {
    std::stringstream parts(dotted);
    std::string name;
    const pb::FieldDescriptor* field = nullptr;
    while (std::getline(parts, name, '.')) {
      if (type == nullptr) return false;
      field = type->FindFieldByName(name);
      if (field == nullptr) return false;
      type = field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated() ? field->message_type()
                                                                                                : nullptr;
    }
    return field != nullptr;
  }

  Error AddBinding(const pb::MethodDescriptor* method, const pb::Message& rule, uint32_t file) {
    const pb::Descriptor* type = rule.GetDescriptor();
    const pb::Reflection* ref = rule.GetReflection();
    const pb::FieldDescriptor* set = ref->GetOneofFieldDescriptor(rule, type->FindOneofByName("pattern"));
    if (set == nullptr) return Fail(method, "an HTTP rule without a method and path");
    std::string verb, path;
    if (set->name() == "custom") {
      const pb::Message& custom = ref->GetMessage(rule, set);
      verb = custom.GetReflection()->GetString(custom, custom.GetDescriptor()->FindFieldByName("kind"));
      path = custom.GetReflection()->GetString(custom, custom.GetDescriptor()->FindFieldByName("path"));
    } else {
      verb = set->name();
      std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
      path = ref->GetString(rule, set);
    }
    const std::string body = ref->GetString(rule, type->FindFieldByName("body"));
    const std::string where = verb + " \"" + path + "\"";
    Result<httprule::CompiledTemplate> compiled = httprule::Compile(path);
    if (!compiled) return Fail(method, compiled.error().message());
    std::vector<std::string> pool = compiled->pool;
    Result<httprule::RoutePattern> checked =
        httprule::NewRoutePattern(compiled->version, compiled->ops, pool, compiled->verb, {true});
    if (!checked) return Fail(method, where + ": " + checked.error().message());
    const pb::Descriptor* request = method->input_type();
    for (const std::string& f : compiled->fields) {
      if (!HasField(request, f)) return Fail(method, where + ": " + request->full_name() + " has no field " + f);
    }
    if (!body.empty() && body != "*" && request->FindFieldByName(body) == nullptr) {
      return Fail(method, where + ": " + request->full_name() + " has no body field " + body);
    }
    // Query parameters fill the request unless the whole body does; they may
    // not set what the path or the body binds.
    bool has_filter = body != "*" && !method->client_streaming() && request->field_count() > 0;
    std::vector<std::string> excluded = compiled->fields;
    if (!body.empty() && body != "*") excluded.push_back(body);
    route_rows_.push_back("    {" + S(Text(method->service()->full_name())) + ", " + S(Text(method->name())) + ", " +
                          S(Text(verb)) + ", " + S(Text(path)) + ", " + S(Text(body)) + ", " + Bool(has_filter) + ", " +
                          S(Strs(has_filter ? excluded : std::vector<std::string>{})) + ", " +
                          std::to_string(compiled->version) + ", " + S(Ints(compiled->ops)) + ", " +
                          S(Strs(compiled->pool)) + ", " + S(Text(compiled->verb)) + ", " + std::to_string(file) +
                          "},\n");
    return {};
  }

  static std::string Array(const std::string& decl, const std::vector<std::string>& rows) {
    std::string out = "constexpr " + decl + "[] = {\n";
    if (rows.empty()) out += "    {},\n";
    for (const std::string& r : rows) out += r;
    return out + "};\n";
  }

  static std::string Order(const char* name, std::vector<std::pair<std::string, uint32_t>> keys) {
    std::sort(keys.begin(), keys.end());
    std::string out = std::string("constexpr uint32_t ") + name + "[] = {";
    if (keys.empty()) out += "0";
    for (size_t i = 0; i < keys.size(); ++i) out += (i % 16 ? " " : "\n    ") + std::to_string(keys[i].second) + "u,";
    return out + "\n};\n";
  }

  std::string DataSource() {
    std::ostringstream o;
    o << "// Generated by tools/protoc-gen-frame from the schema files. Do not edit.\n"
         "// No header of the protobuf runtime: this file adds no static initialiser.\n"
         "#include <mutex>\n\n"
         "#include \"schemas/frame_data.h\"\n"
         "#include \"schemas/frame_files.h\"\n"
         "#include \"schemas/registry.h\"\n\n";
    for (const FileFunctions& fn : functions_) {
      o << "extern const ::google::protobuf::internal::DescriptorTable " << fn.table << ";\n";
    }
    o << "\nnamespace tallowin::schemas::frame_data {\n\n";
    o << "constexpr char kText[] =\n" << Literal(text_) << ";\n\n";
    o << Array("FileRecord kFiles", file_rows_);
    o << "constexpr uint32_t kFileCount = " << file_rows_.size() << ";\n\n";
    o << Array("ImportRecord kImports", import_rows_) << "\n";
    o << Array("MessageRecord kMessages", message_rows_);
    o << "constexpr uint32_t kMessageCount = " << message_rows_.size() << ";\n\n";
    o << Array("EnumRecord kEnums", enum_rows_);
    o << "constexpr uint32_t kEnumCount = " << enum_rows_.size() << ";\n\n";
    o << Array("ValueRecord kValues", value_rows_) << "\n";
    o << Array("RouteRecord kRoutes", route_rows_);
    o << "constexpr uint32_t kRouteCount = " << route_rows_.size() << ";\n\n";
    o << "constexpr int32_t kInts[] = {";
    if (ints_.empty()) o << "0";
    for (size_t i = 0; i < ints_.size(); ++i) o << (i % 16 ? " " : "\n    ") << ints_[i] << ",";
    o << "\n};\n\n";
    std::vector<std::string> strs;
    for (const Str& s : strs_) strs.push_back("    " + S(s) + ",\n");
    o << Array("Str kStrs", strs) << "\n";
    std::vector<std::pair<std::string, uint32_t>> paths;
    for (const FileFunctions& fn : functions_) paths.emplace_back(fn.path, fn.index);
    o << Order("kFilesByPath", paths) << Order("kMessagesByName", message_names_) << Order("kEnumsByName", enum_names_)
      << "\n";
    const size_t n = functions_.size();
    o << "bool file_registered[" << n << "] = {};\n"
      << "uint32_t registration_order[" << n << "] = {};\n"
      << "uint32_t registration_count = 0;\n"
      << "constinit GzipSlot gzip_slots[" << n << "];\n\n"
      << "namespace {\n\n"
         "void Registered(uint32_t index) {\n"
         "  file_registered[index] = true;\n"
         "  registration_order[registration_count++] = index;\n"
         "}\n\n"
         "}  // namespace\n\n"
         "void RegisterFile(uint32_t index) {\n"
         "  switch (index) {\n";
    for (const FileFunctions& fn : functions_) {
      o << "    case " << fn.index << ":\n      file_" << fn.stem << "_init();\n      return;\n";
    }
    o << "  }\n}\n\n}  // namespace tallowin::schemas::frame_data\n\n"
         "namespace tallowin::schemas {\n\n";
    for (const FileFunctions& fn : functions_) {
      o << "void file_" << fn.stem << "_init() {\n"
        << "  if (frame_data::file_registered[" << fn.index << "]) return;\n";
      for (uint32_t dep : fn.group_imports) o << "  file_" << functions_[dep].stem << "_init();\n";
      o << "  frame_data::AddGeneratedFile(&::" << fn.table << ");\n"
        << "  frame_data::Registered(" << fn.index << ");\n}\n\n";
    }
    o << "void RegisterAll() {\n"
         "  static std::once_flag once;\n"
         "  std::call_once(once, [] {\n";
    for (const FileFunctions& fn : functions_) o << "    file_" << fn.stem << "_init();\n";
    o << "  });\n}\n\n}  // namespace tallowin::schemas\n";
    return o.str();
  }

  std::string FilesHeader() {
    std::ostringstream o;
    o << "// Generated by tools/protoc-gen-frame from the schema files. Do not edit.\n"
         "// Per schema file: its registration function and, for a file with\n"
         "// messages or enums, the accessor of its compressed descriptor.\n"
         "#pragma once\n\n"
         "#include <string>\n\n"
         "#include \"schemas/frame.h\"\n\n"
         "namespace tallowin::schemas {\n\n";
    for (const FileFunctions& fn : functions_) {
      o << "// \"" << fn.path << "\"\n"
        << "void file_" << fn.stem << "_init();\n";
      if (fn.has_gzip) {
        o << "inline const std::string& file_" << fn.stem << "_rawDescGZIP() { return *SchemaFile(" << fn.index
          << ").RawDescGZIP(); }\n";
      }
    }
    o << "\n}  // namespace tallowin::schemas\n";
    return o.str();
  }

  struct FileFunctions {
    std::string path;
    std::string stem;
    std::string table;
    uint32_t index;
    std::vector<uint32_t> group_imports;
    bool has_gzip;
  };

  const pb::compiler::CodeGeneratorRequest& request_;
  std::vector<std::string> cloud_order_;
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_{&pool_};
  std::map<std::string, const pb::FileDescriptorProto*> protos_;
  std::vector<const pb::FileDescriptor*> files_;
  std::map<std::string, uint32_t> index_of_;

  std::string text_;
  std::map<std::string, Str> texts_;
  std::vector<int> ints_;
  std::vector<Str> strs_;
  std::vector<std::string> file_rows_, import_rows_, message_rows_, enum_rows_, value_rows_, route_rows_;
  std::vector<std::pair<std::string, uint32_t>> message_names_, enum_names_;
  std::vector<FileFunctions> functions_;
};

Result<std::vector<std::string>> ReadOrder(const std::string& parameter) {
  std::string path;
  std::stringstream params(parameter);
  std::string item;
  while (std::getline(params, item, ',')) {
    if (item.rfind("cloud_order=", 0) == 0) path = item.substr(12);
  }
  if (path.empty()) return Error("the parameter cloud_order=<file> is missing");
  std::ifstream in(path);
  if (!in) return Errorf("cannot read %s", path.c_str());
  std::vector<std::string> stems;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) stems.push_back(line);
  }
  return stems;
}

}  // namespace
}  // namespace tallowin::frame_gen

int main() {
  namespace pb = google::protobuf;
  pb::compiler::CodeGeneratorRequest request;
  if (!request.ParseFromIstream(&std::cin)) {
    std::cerr << "protoc-gen-frame: cannot read the request\n";
    return 1;
  }
  pb::compiler::CodeGeneratorResponse response;
  auto order = tallowin::frame_gen::ReadOrder(request.parameter());
  tallowin::Error err = order ? tallowin::frame_gen::Generator(request, *order).Run(&response) : order.error();
  if (err) {
    response.Clear();
    response.set_error(err.message());
  }
  if (!response.SerializeToOstream(&std::cout)) return 1;
  return 0;
}
