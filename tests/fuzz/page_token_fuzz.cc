// Page tokens a client hands back to the record fakes of the local platform.
#include <string>

#include "fuzz_support.h"
#include "tools/platform/fakes/page_token.h"

using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(AsText(data, size));
  // What reads is an offset the fakes could have handed out, and it is
  // exactly the token they would write for it.
  auto offset = tallowin::platform::fakes::ParsePageToken(text);
  if (offset) {
    Check(*offset >= 0, "a page token read as a negative offset", text);
    Check(tallowin::platform::fakes::PageToken(*offset) == text, "a page token does not round-trip", text);
  }
  return 0;
}
