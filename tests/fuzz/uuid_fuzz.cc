// UUID texts as users type them and as services and the hardware library
// hand them over.
#include <cctype>
#include <string>

#include "fuzz_support.h"
#include "hardware_info/hardware_info.h"
#include "robot-libs/authentication/token.h"
#include "robot-libs/protobuf/uuid.h"

using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(AsText(data, size));

  // The canonical text: what parses prints as the lower-case form, which
  // parses back to the same value.
  auto u = tallowin::UUID::Parse(text);
  if (u.ok()) {
    std::string canonical = u->String();
    Check(canonical.size() == 36, "UUID text is not 36 characters", canonical);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Check(canonical == lower, "UUID text is not the input in lower case", canonical);
    auto again = tallowin::UUID::Parse(canonical);
    Check(again.ok() && *again == *u, "UUID text does not parse back");
    auto pb = tallowin::FromUUID(*u);
    auto back = tallowin::ToUUID(&pb);
    Check(back.ok() && *back == *u, "UUID message does not convert back");
  }

  // Raw bytes, as an identifier message holds them.
  auto raw = tallowin::UUID::FromBytes(text);
  Check(raw.ok() == (text.size() == 16), "FromBytes took a wrong length");
  utils::UUID msg;
  msg.set_uuid(text);
  Check(tallowin::ToUUID(&msg).ok() == (text.size() == 16), "ToUUID took a wrong length");

  // The identity service's and the hardware library's forms.
  auto identity = tallowin::authentication::UuidFromText(text);
  std::string identity_text = tallowin::authentication::UuidText(identity);
  Check(tallowin::UUID::Parse(identity_text).ok(), "UuidText wrote text that does not parse", identity_text);
  auto hw = tallowin::hardware_info::hexToUuid(text);
  if (hw.ok()) Check(text.size() == 32, "hexToUuid took a text that is not 32 digits", text);
  return 0;
}
