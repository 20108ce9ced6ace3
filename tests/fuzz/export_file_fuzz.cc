// Zone export files: the document reader and the record decoding of an
// import.
#include <sstream>
#include <string>

#include "cli/customer/export_file.h"
#include "fuzz_support.h"

using namespace tallowin::fuzz;
namespace customer = tallowin::cli::customer;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceProtobufLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = customer::ParseExportFile(AsText(data, size));
  if (!file.ok()) {
    const std::string& m = file.error().message();
    Check(m.rfind("json unmarshal: ", 0) == 0 || m.rfind("unsupported export file version: ", 0) == 0,
          "a refusal of another kind", m);
    return 0;
  }
  Check(file->Version == 1, "a version other than 1 was accepted", std::to_string(file->Version));
  // What was read writes out and reads back to the same members.
  auto bytes = customer::EncodeExportFile(*file);
  Check(bytes.ok(), "a file that was read does not write", bytes.ok() ? "" : bytes.error().message());
  auto again = customer::ParseExportFile(*bytes);
  Check(again.ok(), "a written file does not read back", *bytes);
  auto bytes2 = customer::EncodeExportFile(*again);
  Check(bytes2.ok() && *bytes2 == *bytes, "writing again gives other bytes", *bytes);
  // Decoding either succeeds or says which member failed.
  std::ostringstream warnings;
  auto records = customer::DecodeExportFile(*file, warnings);
  if (!records.ok()) {
    Check(records.error().message().rfind("unmarshal ", 0) == 0, "a decoding failure without its member",
          records.error().message());
  }
  return 0;
}
