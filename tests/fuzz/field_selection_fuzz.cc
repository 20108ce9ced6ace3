// Field selections: building, reading and printing them by paths, and a
// selection read from its wire bytes. Input: lines "<op><delimiter>\t<path>"
// with op one of a (add), d (delete), g (get); a line starting with "w"
// takes the rest of the input as a selection's wire bytes instead. Only
// paths of more parts than a selection may nest are refused.
#include <algorithm>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "query/field_selection.h"

using namespace tallowin::fuzz;
namespace query = tallowin::query;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceProtobufLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  infoblox::api::FieldSelection sel;
  if (!in.empty() && in[0] == 'w') {
    if (!sel.ParseFromString(std::string(in.substr(1)))) return 0;
    query::AllFieldStrings(&sel);
    query::GoString(sel);
    return 0;
  }
  size_t ops = 0;
  while (!in.empty() && ops++ < 64) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.empty()) continue;
    char op = line[0];
    size_t tab = line.find('\t');
    std::string_view delim = tab == std::string_view::npos ? "." : line.substr(1, tab - 1);
    std::string_view path = tab == std::string_view::npos ? line.substr(1) : line.substr(tab + 1);
    if (op == 'a') {
      if (tallowin::Error e = query::Add(sel, path, delim)) {
        Check(query::SplitFieldPath(path, delim).size() > query::kMaxFieldPathParts, "a path refused", e.message());
      } else if (!path.empty()) {
        Check(query::Get(sel, path, delim) != nullptr, "an added path is not there");
      }
    } else if (op == 'd') {
      bool was = query::Get(sel, path, delim) != nullptr;
      Check(query::Delete(sel, path, delim) == was, "Delete disagrees with Get");
      Check(query::Get(sel, path, delim) == nullptr, "a deleted path is still there");
    } else {
      query::Get(std::as_const(sel), path, delim);
    }
  }
  // Every leaf printed names an entry of the selection.
  std::string joined = query::GoString(sel);
  for (const std::string& leaf : query::AllFieldStrings(&sel)) {
    Check(joined.find(leaf) != std::string::npos, "a leaf is missing from the printed form", leaf);
  }
  return 0;
}
