#include "robot-libs/orm/tag.h"

#include <cctype>
#include <charconv>

namespace tallowin::orm {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Upper case without separators: "primary_key" and "primaryKey" both
// become "PRIMARYKEY".
std::string KeyOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '_' || c == ' ') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

Result<TagSettings> ParseTag(std::string_view tag) {
  TagSettings t;
  size_t pos = 0;
  while (pos <= tag.size()) {
    size_t end = tag.find(';', pos);
    if (end == std::string_view::npos) end = tag.size();
    std::string_view item = tag.substr(pos, end - pos);
    pos = end + 1;
    if (Trim(item).empty()) continue;
    size_t colon = item.find(':');
    std::string key = KeyOf(Trim(item.substr(0, colon)));
    bool has_value = colon != std::string_view::npos;
    std::string value = has_value ? Trim(item.substr(colon + 1)) : "";
    auto need_value = [&]() -> Error {
      if (!has_value || value.empty())
        return Errorf("tag %.*s: %s needs a value", int(tag.size()), tag.data(), key.c_str());
      return Error();
    };
    if (key == "TYPE") {
      if (Error e = need_value()) return e;
      t.type = value;
    } else if (key == "PRIMARYKEY") {
      t.primary_key = true;
    } else if (key == "AUTOINCREMENT") {
      t.auto_increment = true;
    } else if (key == "NOTNULL") {
      t.not_null = true;
    } else if (key == "DEFAULT") {
      if (Error e = need_value()) return e;
      t.default_value = value;
    } else if (key == "SIZE") {
      if (Error e = need_value()) return e;
      int n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || p != value.data() + value.size() || n <= 0) {
        return Errorf("tag %.*s: size %s is not a positive number", int(tag.size()), tag.data(), value.c_str());
      }
      t.size = n;
    } else if (key == "INDEX" || key == "UNIQUEINDEX") {
      t.indexes.push_back(IndexTag{value, key == "UNIQUEINDEX"});
    } else {
      return Errorf("tag %.*s: unknown setting %s", int(tag.size()), tag.data(), std::string(Trim(item)).c_str());
    }
  }
  return t;
}

}  // namespace tallowin::orm
