/*
 * Formats an error text in two passes, measuring and then filling; the first works on a copied
 * va_list because a pass uses up its arguments.
 */
#include "robot-libs/utils/error.h"

#include <cstdarg>
#include <cstdio>

namespace tallowin {

Error Errorf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
  va_end(ap);
  return Error(std::move(text));
}

}  // namespace tallowin
