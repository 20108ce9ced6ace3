/*
 * Keeps lists of texts under field names in a protobuf map and converts that map to and from JSON.
 * UnmarshalJSON first collects the entries in a vector and then adds them through AddField, so
 * JSON input and direct calls fill the message in the same way.
 */
#include "rpc/errfields/error_fields.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "robot-libs/utils/text.h"
#include "util/json_text.h"

namespace tallowin::rpc::errfields {

// The map's operator[] makes the entry for a new field. Nothing looks for duplicates, so adding
// the same value twice stores it twice.
void AddField(atlas::rpc::FieldInfo& info, std::string_view field, std::string_view value) {
  (*info.mutable_fields())[std::string(field)].add_values(std::string(value));
}

std::string MarshalJSON(const atlas::rpc::FieldInfo& info) {
  // A protobuf map has no fixed iteration order; sorting makes equal messages give equal text. The
  // pointers save copying the keys and stay valid because info is not changed here.
  std::vector<const std::string*> keys;
  keys.reserve(info.fields().size());
  for (const auto& [key, value] : info.fields()) keys.push_back(&key);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  std::string out = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJsonString(out, *keys[i]);
    out += ":[";
    const auto& values = info.fields().at(*keys[i]).values();
    for (int j = 0; j < values.size(); ++j) {
      if (j > 0) out.push_back(',');
      AppendJsonString(out, values.Get(j));
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

tallowin::Error UnmarshalJSON(atlas::rpc::FieldInfo& info, std::string_view json) {
  auto parsed = util::ParseJson(json);
  if (!parsed.ok()) return parsed.error();
  const nlohmann::json& doc = *parsed;
  // A null document adds nothing and counts as success.
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return Errorf("json: cannot read %s as a FieldInfo object", std::string(util::JsonTypeName(doc)).c_str());
  }
  // Check the whole document before changing the message.
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (!value.is_array()) {
      return Errorf("json: cannot read %s as the list of key %s", std::string(util::JsonTypeName(value)).c_str(),
                    QuoteJson(key).c_str());
    }
    std::vector<std::string> texts;
    for (const auto& item : value) {
      if (item.is_null()) {
        texts.emplace_back();  // null reads as an empty text
        continue;
      }
      if (!item.is_string()) {
        return Errorf("json: cannot read %s as a string in the list of key %s",
                      std::string(util::JsonTypeName(item)).c_str(), QuoteJson(key).c_str());
      }
      texts.push_back(item.get<std::string>());
    }
    entries.emplace_back(key, std::move(texts));
  }
  // A key with an empty array never reaches AddField, so {"a":[]} creates no entry for "a".
  for (const auto& [key, texts] : entries) {
    for (const std::string& text : texts) AddField(info, key, text);
  }
  return {};
}

}  // namespace tallowin::rpc::errfields
