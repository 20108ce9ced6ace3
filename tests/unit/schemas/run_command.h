// Running a standard tool from a test.
#pragma once

#include <cstdio>
#include <string>

namespace tallowin::schemas_test {

// Runs `command` through the shell and returns what it writes on standard
// output; *status gets its exit status as pclose reports it.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

}  // namespace tallowin::schemas_test
