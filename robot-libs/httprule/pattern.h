// A compiled route pattern, checked: what a gateway matches request paths
// against. The operations are those of template.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::httprule {

struct PatternOptions {
  // A ":" in the last segment of a request path starts its verb, also when
  // the pattern has none.
  bool assume_colon_verb = false;
};

struct RoutePattern {
  std::vector<int> ops;
  std::vector<std::string> pool;
  std::vector<std::string> vars;  // the captured field paths, in order
  int stack_size = 0;             // the deepest the match stack gets
  int tail_len = 0;               // segments matched after the "rest of the path"
  std::string verb;
  bool assume_colon_verb = false;
};

// Checks the op-code form and makes the pattern, or says what is wrong with
// it ("unsupported op-code version 2", "operand 7 of operation 2 is outside
// the pool of 5", ...).
Result<RoutePattern> NewRoutePattern(int version, std::span<const int> ops, std::span<const std::string> pool,
                                     std::string_view verb, PatternOptions options);

}  // namespace tallowin::httprule
