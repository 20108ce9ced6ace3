/*
 * Converts page offsets to decimal tokens and back.
 */
#include "tools/platform/fakes/page_token.h"

#include <limits>

namespace tallowin::platform::fakes {

std::string PageToken(int32_t offset) { return std::to_string(offset); }

std::optional<int32_t> ParsePageToken(std::string_view token) {
  // Ten digits are enough for 2147483647, and they keep v far from overflowing 64 bits before the
  // range check.
  if (token.empty() || token.size() > 10 || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  int64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace tallowin::platform::fakes
