// Running a standard tool from a test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tallowin::testing {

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

// Runs `gzip -dc` on the bytes and returns what it writes; when gzip fails,
// a text saying so (which no expected content equals).
inline std::string Gunzip(const std::string& gz) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tallowin_gz_" + std::to_string(getpid()) + ".gz";
  std::ofstream(path, std::ios::binary) << gz;
  int status = 0;
  std::string out = RunCommand("gzip -dc '" + path + "'", &status);
  std::remove(path.c_str());
  if (status != 0) return "<gzip -dc failed with status " + std::to_string(status) + ">";
  return out;
}

}  // namespace tallowin::testing
