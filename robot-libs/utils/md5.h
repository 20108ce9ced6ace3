#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin {

// MD5 of the whole file behind fd, as 32 lower-case hex digits. Seeks to the
// start first; leaves the position at the end. The descriptor stays open.
Result<std::string> CalculateFileMD5(int fd);

// The bytes of a text, without copying; read only.
inline std::span<const unsigned char> String2Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace tallowin
