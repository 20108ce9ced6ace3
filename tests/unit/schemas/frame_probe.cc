// Runs the registration function of each schema file named on the command
// line, in a process that has registered nothing yet, and prints after each
// one the files that registered, in order: "<path> -> a b c".
#include <cstdio>
#include <string>

#include "schemas/frame.h"

int main(int argc, char** argv) {
  size_t seen = 0;
  for (int i = 1; i < argc; ++i) {
    auto file = tallowin::schemas::FindFile(argv[i]);
    if (!file) {
      std::fprintf(stderr, "no schema file %s\n", argv[i]);
      return 1;
    }
    std::string line = std::string(argv[i]) + (file->descriptor() == nullptr ? "" : " (registered)") + " ->";
    file->Register();
    auto order = tallowin::schemas::RegistrationOrder();
    for (; seen < order.size(); ++seen) line += " " + std::string(order[seen].path());
    if (file->descriptor() == nullptr) line += " (no descriptor)";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
