/*
 * Builds protobuf messages from text and compares their wire bytes and JSON with fixed
 * expectations, once through the C++ runtime and once through a Python script. The C++ check goes
 * from text to message to bytes and JSON, then from the JSON back to bytes. The Python check
 * writes the needed descriptors and the cases to a temporary directory, runs the script over them
 * and matches its output to the cases by position. Problems are reported as gtest failures, so
 * these functions belong inside a running test.
 */
#include "tests/support/wire_check.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>

#include "robot-libs/protobuf/json.h"
#include "tests/support/hex.h"
#include "tests/support/pki.h"

namespace tallowin::testing {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Adds f and everything it imports to set, imports first.
void AddWithImports(const FileDescriptor* f, std::set<std::string>* seen, google::protobuf::FileDescriptorSet* set) {
  // The name goes in before the recursion, and seen is shared by all cases, so a file reached
  // twice is written once. If a imports b and c, and both import d, the set receives d, b, c, a.
  if (!seen->insert(f->name()).second) return;
  for (int i = 0; i < f->dependency_count(); ++i) AddWithImports(f->dependency(i), seen, set);
  f->CopyTo(set->add_file());
}

}  // namespace

std::unique_ptr<google::protobuf::Message> MessageFromText(const std::string& type, const std::string& text) {
  const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  EXPECT_NE(d, nullptr) << type;
  if (d == nullptr) return nullptr;
  std::unique_ptr<google::protobuf::Message> msg(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, msg.get())) << type << " {" << text << "}";
  return msg;
}

std::vector<std::string> PythonEncodings(const std::vector<TextCase>& cases, bool with_json) {
  google::protobuf::FileDescriptorSet set;
  std::set<std::string> seen;
  for (const TextCase& c : cases) {
    const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    EXPECT_NE(d, nullptr) << c.type;
    if (d != nullptr) AddWithImports(d->file(), &seen, &set);
  }
  std::string dir = MakeTempDir("tallowin-wire-check");
  std::string descriptors = dir + "/descriptors.pb", input = dir + "/cases.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(descriptors, std::ios::binary) << set.SerializeAsString();
  {
    // The inner scope closes this file before popen. Cases are split by line, so a type or text
    // must not contain a newline.
    std::ofstream out(input);
    for (const TextCase& c : cases) out << c.type << "\t" << c.text << "\n";
  }
  // Debian's interpreter, which carries python3-protobuf.
  std::string cmd = "/usr/bin/python3 " TALLOWIN_SOURCE_DIR "/tests/support/wire_check.py " +
                    std::string(with_json ? "--json " : "") + descriptors + " < " + input + " 2>&1";
  // The command sends stderr into the same pipe, so a Python traceback ends up in output and is
  // shown by the checks below.
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr) << cmd;
  if (p == nullptr) return {};
  std::string output;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), cases.size()) << output;
  return lines;
}

void ExpectWireAndJson(const std::vector<WireJsonCase>& cases) {
  for (const WireJsonCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " {" + c.text + "}");
    auto msg = MessageFromText(c.type, c.text);
    // ASSERT returns from the whole function, so the remaining cases are skipped after a failure
    // here.
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(Hex(msg->SerializeAsString()), c.hex);
    auto json = ToProtoJson(*msg);
    ASSERT_TRUE(json.ok()) << json.error().message();
    EXPECT_EQ(*json, c.json);
    // And back.
    auto again = MessageFromText(c.type, "");
    // FromProtoJson returns an error that tests true on failure. It fills a fresh, empty message,
    // so nothing from msg can hide a field the JSON lost.
    ASSERT_FALSE(FromProtoJson(*json, again.get()));
    EXPECT_EQ(Hex(again->SerializeAsString()), c.hex);
  }
}

void ExpectPythonAgrees(const std::vector<WireJsonCase>& cases) {
  std::vector<TextCase> inputs;
  for (const WireJsonCase& c : cases) inputs.push_back({c.type, c.text});
  std::vector<std::string> lines = PythonEncodings(inputs, true);
  // Stops before lines[i] could run past the end when the script wrote fewer lines than there are
  // cases.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], std::string(cases[i].hex) + "\t" + cases[i].json)
        << cases[i].type << " {" << cases[i].text << "}";
  }
}

}  // namespace tallowin::testing
