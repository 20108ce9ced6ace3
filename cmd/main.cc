#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/groups.h"
#include "robot-libs/utils/address_space.h"
#include "robot-libs/utils/standard_output.h"
#include "schemas/registry.h"

namespace {

// Commands that print nothing from the schemas and call no service start
// without indexing them; before any other command the generated pool learns
// every schema, as the secret masking and the printers' name lookups need.
bool NeedsSchemas(const std::vector<std::string>& args) {
  if (args.empty()) return false;  // the root's help
  for (const char* word : {"tree", "help", "completion", "__complete", "env", "--help", "-h"}) {
    if (args[0] == word) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tallowin::BoundAddressSpace();
  tallowin::BufferStandardOutput();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (NeedsSchemas(args)) tallowin::schemas::RegisterAll();
  tallowin::command::Command* root = tallowin::cmd::InitRoot();
  // The parser has already reported an error returned to it.
  tallowin::Error err = root->Execute(args);
  return err ? 2 : 0;
}
