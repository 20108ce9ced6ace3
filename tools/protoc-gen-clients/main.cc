// protoc-gen-clients: writes the typed client of every service the tool calls
// (cli/clients/call.h holds what they share). Per schema file that has one:
//
//   <file>.client.h   the full method name of every operation
//                     (k<Service><Method>), the class <Service>Client with one
//                     operation per method in the service's order, and
//                     New<Service>Client.
//   <file>.client.cc  the constructor, the unary operations (the shared unary
//                     call on the stub method of the same name) and
//                     New<Service>Client.
//
// Parameter: services=<list file>. Each line of the list names one service:
//
//   <schema file> <Service> [-Method ...] [+Method ...] [streams=<header>]
//
// "-Method" leaves a method without an operation; "+Method" gives operations
// to the methods so named only. A streaming method's operation is declared
// here and written by hand: it returns CallResult<std::shared_ptr<
// <Method>Stream>>, a type that <header> declares, and takes the call context
// alone. Every other line of the list (blank, or starting with #) is skipped.
// A name the schemas do not have is an error, and so is a streaming method
// without a streams header.
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::compiler::GeneratorContext;
namespace cpp = google::protobuf::compiler::cpp;

// One line of the list.
struct Entry {
  std::string file;
  std::string service;
  std::set<std::string> omit;
  std::set<std::string> only;
  std::string streams;  // the header that declares the stream types
  int line = 0;
};

// One client as it is written.
struct Client {
  const ServiceDescriptor* service;
  std::string streams;
  std::vector<const MethodDescriptor*> methods;  // those with an operation
};

bool Streaming(const MethodDescriptor* m) { return m->client_streaming() || m->server_streaming(); }

bool ReadList(const std::string& path, std::vector<Entry>* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the service list " + path;
    return false;
  }
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::istringstream words(text);
    Entry e;
    e.line = n;
    if (!(words >> e.file) || e.file[0] == '#') continue;
    std::string where = path + ":" + std::to_string(n) + ": ";
    if (!(words >> e.service)) {
      *error = where + "a service name must follow the file";
      return false;
    }
    for (std::string w; words >> w;) {
      if (w.size() > 1 && w[0] == '-') {
        e.omit.insert(w.substr(1));
      } else if (w.size() > 1 && w[0] == '+') {
        e.only.insert(w.substr(1));
      } else if (w.rfind("streams=", 0) == 0 && w.size() > 8) {
        e.streams = w.substr(8);
      } else {
        *error = where + "unknown word " + w;
        return false;
      }
    }
    out->push_back(std::move(e));
  }
  return true;
}

std::string StripProto(const std::string& name) {
  return name.size() > 6 && name.substr(name.size() - 6) == ".proto" ? name.substr(0, name.size() - 6) : name;
}

void Write(GeneratorContext* ctx, const std::string& name, const std::string& text) {
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(name));
  google::protobuf::io::Printer p(out.get(), '$');
  p.PrintRaw(text);
}

// The generated service class: "::" and the package's parts, then the name.
std::string StubOf(const ServiceDescriptor* s) {
  std::string out = "::";
  for (char c : s->file()->package()) out += c == '.' ? std::string("::") : std::string(1, c);
  return s->file()->package().empty() ? out + s->name() : out + "::" + s->name();
}

std::string ClassOf(const ServiceDescriptor* s) { return s->name() + "Client"; }

// The operation's declaration; qualified with its class for the definition.
std::string Signature(const MethodDescriptor* m, const std::string& qualifier) {
  if (Streaming(m)) {
    return "CallResult<std::shared_ptr<" + m->name() + "Stream>> " + qualifier + m->name() + "(const CallContext& ctx)";
  }
  return "CallResult<" + cpp::QualifiedClassName(m->output_type()) + "> " + qualifier + m->name() +
         "(const CallContext& ctx, const " + cpp::QualifiedClassName(m->input_type()) + "& req)";
}

void WriteHeader(const FileDescriptor* file, const std::vector<Client>& clients, GeneratorContext* ctx) {
  std::string stem = StripProto(file->name());
  std::set<std::string> streams;
  for (const Client& c : clients) {
    if (!c.streams.empty()) streams.insert(c.streams);
  }
  std::string h = "// Generated by tools/protoc-gen-clients from " + file->name() + ". Do not edit.\n";
  h += "#pragma once\n\n#include <grpcpp/grpcpp.h>\n\n#include <memory>\n\n";
  h += "#include \"cli/clients/call.h\"\n";
  h += "#include \"" + stem + ".grpc.pb.h\"\n";
  for (const std::string& s : streams) h += "#include \"" + s + "\"\n";
  h += "\nnamespace tallowin::cli::clients {\n";
  for (const Client& c : clients) {
    const std::string name = ClassOf(c.service);
    h += "\n// " + c.service->full_name() + "\n";
    for (const MethodDescriptor* m : c.methods) {
      h += "inline constexpr char k" + c.service->name() + m->name() + "[] = \"/" + c.service->full_name() + "/" +
           m->name() + "\";\n";
    }
    h += "\nclass " + name + " {\n public:\n";
    h += "  explicit " + name + "(std::shared_ptr<grpc::Channel> channel);\n";
    for (const MethodDescriptor* m : c.methods) h += "  " + Signature(m, "") + ";\n";
    h += "\n private:\n  std::unique_ptr<" + StubOf(c.service) + "::Stub> stub_;\n};\n\n";
    h += "std::unique_ptr<" + name + "> New" + name + "(std::shared_ptr<grpc::Channel> channel);\n";
  }
  h += "\n}  // namespace tallowin::cli::clients\n";
  Write(ctx, stem + ".client.h", h);
}

void WriteSource(const FileDescriptor* file, const std::vector<Client>& clients, GeneratorContext* ctx) {
  std::string stem = StripProto(file->name());
  std::string s = "// Generated by tools/protoc-gen-clients from " + file->name() + ". Do not edit.\n";
  s += "#include \"" + stem + ".client.h\"\n\n#include <utility>\n\nnamespace tallowin::cli::clients {\n";
  for (const Client& c : clients) {
    const std::string name = ClassOf(c.service);
    const std::string stub = StubOf(c.service);
    s += "\n" + name + "::" + name + "(std::shared_ptr<grpc::Channel> channel)\n";
    s += "    : stub_(" + stub + "::NewStub(std::move(channel))) {}\n";
    for (const MethodDescriptor* m : c.methods) {
      if (Streaming(m)) continue;  // written by hand
      s += "\n" + Signature(m, name + "::") + " {\n";
      s += "  return Unary(*stub_, &" + stub + "::Stub::" + m->name() + ", ctx, req);\n}\n";
    }
    s += "\nstd::unique_ptr<" + name + "> New" + name + "(std::shared_ptr<grpc::Channel> channel) {\n";
    s += "  return std::make_unique<" + name + ">(std::move(channel));\n}\n";
  }
  s += "\n}  // namespace tallowin::cli::clients\n";
  Write(ctx, stem + ".client.cc", s);
}

class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }

  bool Generate(const FileDescriptor*, const std::string&, GeneratorContext*, std::string* error) const override {
    *error = "protoc-gen-clients writes all files at once";
    return false;
  }

  bool GenerateAll(const std::vector<const FileDescriptor*>& files, const std::string& parameter, GeneratorContext* ctx,
                   std::string* error) const override {
    std::string list;
    if (parameter.rfind("services=", 0) == 0) list = parameter.substr(9);
    if (list.empty() || list.find(',') != std::string::npos) {
      *error = "the one parameter is services=<list file>";
      return false;
    }
    std::vector<Entry> entries;
    if (!ReadList(list, &entries, error)) return false;

    std::map<std::string, const FileDescriptor*> by_name;
    for (const FileDescriptor* f : files) by_name[f->name()] = f;
    std::map<const FileDescriptor*, std::vector<Client>> by_file;
    std::set<std::string> names;  // classes and constants: one namespace for all
    for (const Entry& e : entries) {
      std::string where = list + ":" + std::to_string(e.line) + ": ";
      auto f = by_name.find(e.file);
      if (f == by_name.end()) {
        *error = where + e.file + " is not among the files protoc was given";
        return false;
      }
      const ServiceDescriptor* service = f->second->FindServiceByName(e.service);
      if (service == nullptr) {
        *error = where + e.file + " declares no service " + e.service;
        return false;
      }
      for (const auto* named : {&e.omit, &e.only}) {
        for (const std::string& m : *named) {
          if (service->FindMethodByName(m) == nullptr) {
            *error = where + service->full_name() + " has no method " + m;
            return false;
          }
        }
      }
      Client c{service, e.streams, {}};
      for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* m = service->method(i);
        if (e.omit.count(m->name()) || (!e.only.empty() && !e.only.count(m->name()))) continue;
        if (Streaming(m) && e.streams.empty()) {
          *error = where + m->full_name() + " streams: name the header of its stream type with streams=";
          return false;
        }
        c.methods.push_back(m);
      }
      if (!names.insert(ClassOf(service)).second) {
        *error = where + "two clients are named " + ClassOf(service);
        return false;
      }
      for (const MethodDescriptor* m : c.methods) {
        if (!names.insert("k" + service->name() + m->name()).second) {
          *error = where + "two operations are named k" + service->name() + m->name();
          return false;
        }
      }
      by_file[f->second].push_back(std::move(c));
    }
    for (const auto& [file, clients] : by_file) {
      WriteHeader(file, clients, ctx);
      WriteSource(file, clients, ctx);
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
