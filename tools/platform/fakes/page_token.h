// The page tokens the record fakes hand out in list replies and read back
// from the next request: the decimal offset of the next page. The clients
// treat them as opaque.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin::platform::fakes {

std::string PageToken(int32_t offset);
// Only what PageToken writes: digits without sign or leading zeros, at most
// 2^31 - 1. Anything else is no token of the fakes.
std::optional<int32_t> ParsePageToken(std::string_view token);

}  // namespace tallowin::platform::fakes
