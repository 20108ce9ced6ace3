#include "cli/customer/ids.h"

#include <cstdint>

#include "robot-libs/utils/text.h"

namespace tallowin::cli::customer {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The reason a text is refused, or "" with the bytes filled in.
std::string Decode(std::string_view s, UUID::Bytes* out) {
  constexpr const char* kFormat = "invalid UUID format";
  if (s.size() == 32) {
    for (size_t i = 0; i < 16; ++i) {
      int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
      if (hi < 0 || lo < 0) return kFormat;
      (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return "";
  }
  if (s.size() == 36 + 9) {
    if (!EqualFold(s.substr(0, 9), "urn:uuid:")) return "invalid urn prefix: " + Quote(s.substr(0, 9));
    s.remove_prefix(9);
  } else if (s.size() == 36 + 2) {
    // One enclosing character on each side, whichever it is.
    s = s.substr(1, 36);
  } else if (s.size() != 36) {
    return "invalid UUID length: " + std::to_string(s.size());
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return kFormat;
  size_t at = 0;
  for (size_t i : {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34}) {
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return kFormat;
    (*out)[at++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return "";
}

}  // namespace

Result<UUID> ParseId(std::string_view text) {
  UUID::Bytes bytes{};
  std::string why = Decode(text, &bytes);
  if (!why.empty()) return Error("uuid: Parse(" + Quote(text) + "): " + why);
  return UUID(bytes);
}

Result<std::vector<UUID>> ParseIds(const std::vector<std::string>& texts) {
  std::vector<UUID> ids;
  ids.reserve(texts.size());
  for (const auto& t : texts) {
    auto id = ParseId(t);
    if (!id.ok()) return id.error();
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace tallowin::cli::customer
