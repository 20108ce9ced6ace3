// A schema file as registered, against a row of what it must declare.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot-libs/protobuf/descriptors.h"

namespace tallowin::schemas_test {

struct FileCensus {
  std::string path;
  std::string package;
  int messages;  // nested messages and map entries included
  int enums;     // nested enums included
  int enum_values;
  std::vector<std::string> imports;
  // "Service@stamp:method,method" per service, in declaration order; a
  // method declared with an option body is written "method{}", a stream
  // both ways "method<=>".
  std::vector<std::string> services;
};

inline std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

inline std::vector<std::string> Imports(const google::protobuf::FileDescriptor* f) {
  std::vector<std::string> out;
  for (int i = 0; i < f->dependency_count(); ++i) out.push_back(f->dependency(i)->name());
  return out;
}

inline std::string MethodForm(const google::protobuf::MethodDescriptor* m) {
  google::protobuf::MethodDescriptorProto proto;
  m->CopyTo(&proto);
  std::string out = m->name();
  if (proto.has_options()) out += "{}";
  if (m->client_streaming() && m->server_streaming()) out += "<=>";
  return out;
}

// The services of f in the form of FileCensus::services; the stamp is read
// through the extension's descriptor, so no generated header is needed.
inline std::vector<std::string> Services(const google::protobuf::FileDescriptor* f) {
  const auto* stamp = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByName("utils.service_version");
  std::vector<std::string> out;
  for (int i = 0; i < f->service_count(); ++i) {
    const auto* s = f->service(i);
    std::string line = s->name() + "@" + s->options().GetReflection()->GetString(s->options(), stamp) + ":";
    for (int m = 0; m < s->method_count(); ++m) line += (m ? "," : "") + MethodForm(s->method(m));
    out.push_back(line);
  }
  return out;
}

// Checks the registered file against want.
inline void ExpectCensus(const FileCensus& want) {
  SCOPED_TRACE(want.path);
  const auto* f = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(want.path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->package(), want.package);
  EXPECT_EQ(f->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(static_cast<int>(FlattenedMessages(f).size()), want.messages);
  auto enums = FlattenedEnums(f);
  EXPECT_EQ(static_cast<int>(enums.size()), want.enums);
  int values = 0;
  for (const auto* e : enums) values += e->value_count();
  EXPECT_EQ(values, want.enum_values);
  EXPECT_EQ(Join(Imports(f)), Join(want.imports));
  EXPECT_EQ(Join(Services(f)), Join(want.services));
  EXPECT_EQ(f->extension_count(), want.path == "utils/service_version.proto" ? 1 : 0);
}

}  // namespace tallowin::schemas_test
