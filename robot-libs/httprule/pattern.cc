/*
 * Checks a flat list of operation and operand pairs by walking it once with a simulated stack
 * depth, and copies the list into a RoutePattern only when the whole walk succeeds. On the way it
 * collects the deepest stack, the segments pushed after the rest marker and the captured names.
 * For "/a/{b}" the depth goes 1, 2, 2, 1 over literal push, push, join of 1 and capture, so
 * stack_size is 2.
 */
#include "robot-libs/httprule/pattern.h"

#include <algorithm>

#include "robot-libs/httprule/template.h"
#include "robot-libs/utils/text.h"

namespace tallowin::httprule {

Result<RoutePattern> NewRoutePattern(int version, std::span<const int> ops, std::span<const std::string> pool,
                                     std::string_view verb, PatternOptions options) {
  if (version != kOpCodeVersion) return Errorf("unsupported op-code version %d", version);
  if (ops.size() % 2 != 0) return Errorf("odd number of op codes (%zu)", ops.size());
  RoutePattern p;
  int stack = 0;
  bool rest_seen = false;
  for (size_t i = 0; i < ops.size(); i += 2) {
    const int code = ops[i];
    const int operand = ops[i + 1];
    const size_t at = i / 2;
    auto in_pool = [&]() -> Error {
      if (operand < 0 || static_cast<size_t>(operand) >= pool.size()) {
        return Errorf("operand %d of operation %zu is outside the pool of %zu", operand, at, pool.size());
      }
      return {};
    };
    switch (code) {
      case kOpNop: break;
      case kOpPush:
      case kOpLitPush:
        if (code == kOpLitPush) {
          if (Error err = in_pool()) return err;
        }
        ++stack;
        // Counts the pushes that follow the rest marker: a rest followed by two pushes gives 2.
        if (rest_seen) ++p.tail_len;
        break;
      case kOpPushM:
        if (rest_seen) return Errorf("operation %zu: a second \"rest of the path\"", at);
        rest_seen = true;
        ++stack;
        break;
      case kOpConcatN:
        // An operand of 0 must be refused here, because the subtraction below would then raise the
        // depth by one. Joining 2 of 3 pushed values leaves a depth of 2.
        if (operand <= 0 || operand > stack) {
          return Errorf("operation %zu joins %d segments of %d pushed", at, operand, stack);
        }
        stack -= operand - 1;
        break;
      case kOpCapture: {
        if (Error err = in_pool()) return err;
        if (stack < 1) return Errorf("operation %zu captures with nothing pushed", at);
        --stack;
        const std::string& name = pool[operand];
        if (std::find(p.vars.begin(), p.vars.end(), name) != p.vars.end()) {
          return Errorf("operation %zu captures %s a second time", at, Quote(name).c_str());
        }
        p.vars.push_back(name);
        break;
      }
      default: return Errorf("operation %zu has the unknown code %d", at, code);
    }
    // Taken after the operation, so a push counts at once and a later capture cannot lower the
    // figure.
    p.stack_size = std::max(p.stack_size, stack);
  }
  p.ops.assign(ops.begin(), ops.end());
  p.pool.assign(pool.begin(), pool.end());
  p.verb = std::string(verb);
  p.assume_colon_verb = options.assume_colon_verb;
  return p;
}

}  // namespace tallowin::httprule
