#include "cli/customer/ids.h"

#include "robot-libs/utils/text.h"

namespace tallowin::cli::customer {
namespace {

bool IsUrnPrefix(std::string_view s) { return AsciiEqualFold(s, "urn:uuid:"); }

// The reason a text is refused, or "" with the value filled in.
std::string Decode(std::string_view s, UUID* out) {
  constexpr const char* kFormat = "invalid UUID format";
  std::string canonical;
  if (s.size() == 32) {
    canonical = std::string(s.substr(0, 8)) + "-" + std::string(s.substr(8, 4)) + "-" + std::string(s.substr(12, 4)) +
                "-" + std::string(s.substr(16, 4)) + "-" + std::string(s.substr(20));
  } else {
    if (s.size() == 36 + 9) {
      if (!IsUrnPrefix(s.substr(0, 9))) return "invalid urn prefix: " + Quote(s.substr(0, 9));
      s.remove_prefix(9);
    } else if (s.size() == 36 + 2) {
      // One enclosing character on each side, whichever it is.
      s = s.substr(1, 36);
    } else if (s.size() != 36) {
      return "invalid UUID length: " + std::to_string(s.size());
    }
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return kFormat;
    canonical = std::string(s);
  }
  // The strict parser reads the canonical form; what it refuses now is a
  // character that is not a hex digit.
  auto id = UUID::Parse(canonical);
  if (!id.ok()) return kFormat;
  *out = *id;
  return "";
}

}  // namespace

Result<UUID> ParseId(std::string_view text) {
  UUID id;
  std::string why = Decode(text, &id);
  if (!why.empty()) return Error("uuid: Parse(" + Quote(text) + "): " + why);
  return id;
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
