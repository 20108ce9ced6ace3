// Messages from their text form, and what Debian's Python protobuf makes of
// them, for checking our runtime's wire bytes and JSON against a runtime
// that shares no code with it.
#pragma once

#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <vector>

namespace tallowin::testing {

// A new message of the named type from the generated pool, filled from its
// text form; fails the test and gives nullptr when either is unknown.
std::unique_ptr<google::protobuf::Message> MessageFromText(const std::string& type, const std::string& text);

struct TextCase {
  std::string type;  // full message name
  std::string text;  // text form
};

// One line per case as Python encodes it: the wire bytes in lower-case hex
// and, with `with_json`, a tab and the compact protocol-buffers JSON. The
// cases' files and their imports are handed over as descriptors. Fails the
// test and gives what the script wrote when it fails.
std::vector<std::string> PythonEncodings(const std::vector<TextCase>& cases, bool with_json);

// One sharp case: `text` read as `type` encodes to the bytes of `hex` and is
// written as `json` (the protocol-buffers JSON on one line).
struct WireJsonCase {
  const char* type;
  const char* text;
  const char* hex;
  const char* json;
};

// Our runtime gives each case's bytes and JSON, and reads the JSON back to
// the same bytes.
void ExpectWireAndJson(const std::vector<WireJsonCase>& cases);

// Python's runtime gives the same bytes and JSON.
void ExpectPythonAgrees(const std::vector<WireJsonCase>& cases);

}  // namespace tallowin::testing
