#include "query/field_selection.h"

#include <utility>

#include "robot-libs/utils/text.h"

namespace tallowin::query {

namespace api = infoblox::api;
using FieldMap = google::protobuf::Map<std::string, api::Field>;

std::vector<std::string> SplitFieldPath(std::string_view path, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    // One part per UTF-8 sequence; an ill-formed byte is a part of its own.
    for (std::size_t i = 0; i < path.size();) {
      std::size_t n = Utf8SequenceLength(path, i);
      if (n == 0) n = 1;
      parts.emplace_back(path.substr(i, n));
      i += n;
    }
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t at = path.find(delimiter, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(path.substr(start));
      return parts;
    }
    parts.emplace_back(path.substr(start, at - start));
    start = at + delimiter.size();
  }
}

void Add(api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  if (path.empty()) return;
  FieldMap* map = selection.mutable_fields();
  for (const std::string& part : SplitFieldPath(path, delimiter)) {
    auto [it, added] = map->try_emplace(part);
    if (added) it->second.set_name(part);
    map = it->second.mutable_subs();
  }
}

namespace {

// The map holding the path's last part, or null.
const FieldMap* Walk(const FieldMap* map, const std::vector<std::string>& parts) {
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = map->find(parts[i]);
    if (it == map->end()) return nullptr;
    map = &it->second.subs();
  }
  return map->find(parts.back()) != map->end() ? map : nullptr;
}

void Leaves(const FieldMap& map, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& [key, field] : map) {
    if (!field.subs().empty()) {
      Leaves(field.subs(), prefix + field.name() + ".", out);
    } else {
      out.push_back(prefix + field.name());
    }
  }
}

}  // namespace

bool Delete(api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  if (path.empty() || selection.fields().empty()) return false;
  std::vector<std::string> parts = SplitFieldPath(path, delimiter);
  // The walk only reads; the map it finds belongs to selection.
  auto* map = const_cast<FieldMap*>(Walk(&std::as_const(selection).fields(), parts));
  if (map == nullptr) return false;
  map->erase(parts.back());
  return true;
}

const api::Field* Get(const api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  if (path.empty()) return nullptr;
  std::vector<std::string> parts = SplitFieldPath(path, delimiter);
  const FieldMap* map = Walk(&selection.fields(), parts);
  return map == nullptr ? nullptr : &map->at(parts.back());
}

api::Field* Get(api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  return const_cast<api::Field*>(Get(static_cast<const api::FieldSelection&>(selection), path, delimiter));
}

std::vector<std::string> AllFieldStrings(const api::FieldSelection* selection) {
  std::vector<std::string> out;
  if (selection != nullptr) Leaves(selection->fields(), "", out);
  return out;
}

std::string GoString(const api::FieldSelection& selection) {
  std::vector<std::string> paths = AllFieldStrings(&selection);
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += paths[i];
  }
  return out;
}

}  // namespace tallowin::query
