// Identifiers typed by users of the customer commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

// Parses a UUID in any of the forms users paste: the canonical 36-character
// text (hex digits of either case), the same with one character on each
// side ("{...}"), with the prefix "urn:uuid:" in either case, or the 32 hex
// digits alone. The error reads `uuid: Parse("<text>"): <reason>`, the
// reason being "invalid UUID length: N", "invalid urn prefix: \"...\"" or
// "invalid UUID format".
Result<UUID> ParseId(std::string_view text);

// Every text parsed, in order; the first that does not parse is the error.
Result<std::vector<UUID>> ParseIds(const std::vector<std::string>& texts);

}  // namespace tallowin::cli::customer
