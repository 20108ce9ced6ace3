// Identifiers typed to the customer commands, in every form they accept.
#include <string>

#include "cli/customer/ids.h"
#include "fuzz_support.h"

using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(AsText(data, size));
  auto id = tallowin::cli::customer::ParseId(text);
  if (!id.ok()) {
    const std::string& m = id.error().message();
    Check(m.rfind("uuid: Parse(\"", 0) == 0, "refusal without the parser's prefix", m);
    return 0;
  }
  // Only the four forms parse, and each means the canonical text inside it.
  Check(size == 32 || size == 36 || size == 38 || size == 45, "a text of another length parsed", text);
  std::string canonical = id->String();
  auto again = tallowin::cli::customer::ParseId(canonical);
  Check(again.ok() && *again == *id, "the canonical text does not parse back", canonical);
  auto strict = tallowin::UUID::Parse(canonical);
  Check(strict.ok() && *strict == *id, "the strict parser reads the canonical text otherwise", canonical);
  return 0;
}
