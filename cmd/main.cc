#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/groups.h"

int main(int argc, char** argv) {
  tallowin::command::Command* root = tallowin::cmd::InitRoot();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The parser has already reported an error returned to it.
  tallowin::Error err = root->Execute(args);
  return err ? 2 : 0;
}
