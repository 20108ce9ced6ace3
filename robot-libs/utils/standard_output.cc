#include "robot-libs/utils/standard_output.h"

#include <unistd.h>

#include <cstdio>

namespace tallowin {

void BufferStandardOutput() {
  if (::isatty(STDOUT_FILENO)) return;
  // In .bss, so only the pages that output fills are ever touched.
  static char buffer[kStandardOutputBuffer];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace tallowin
