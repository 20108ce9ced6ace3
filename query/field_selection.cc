/*
 * Stores field paths as a tree of nested protobuf maps and adds, finds, removes and lists them.
 * Add, Delete and Get split the path with SplitFieldPath and go down one map per part; Walk does
 * the lookup for the latter two. Listing goes the other way: Leaves rebuilds paths from the tree,
 * and GoString joins them with commas. Protobuf maps have no fixed iteration order, so the listed
 * order is not stable.
 */
#include "query/field_selection.h"

#include <utility>

#include "robot-libs/utils/text.h"

namespace tallowin::query {

namespace api = infoblox::api;
using FieldMap = google::protobuf::Map<std::string, api::Field>;

// Empty parts are kept: with a dot as delimiter, a..b gives a, an empty part and b. Only an empty
// path with an empty delimiter gives no parts at all, and Add, Delete and Get return before that.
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

Error Add(api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  if (path.empty()) return {};
  std::vector<std::string> parts = SplitFieldPath(path, delimiter);
  // Refused before the tree is touched, so a path that is too long leaves nothing half added.
  if (parts.size() > kMaxFieldPathParts) {
    return Errorf("field path of %zu parts: more than %zu", parts.size(), kMaxFieldPathParts);
  }
  FieldMap* map = selection.mutable_fields();
  for (const std::string& part : parts) {
    // An existing part is reused with its subs: a.b followed by a.c gives one a holding b and c.
    auto [it, added] = map->try_emplace(part);
    if (added) it->second.set_name(part);
    map = it->second.mutable_subs();
  }
  return {};
}

namespace {

// The map holding the path's last part, or null.
const FieldMap* Walk(const FieldMap* map, const std::vector<std::string>& parts) {
  // Stops one short of the last part, which is looked up in the map reached; parts must not be
  // empty.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = map->find(parts[i]);
    if (it == map->end()) return nullptr;
    map = &it->second.subs();
  }
  return map->find(parts.back()) != map->end() ? map : nullptr;
}

// Depth first with a stack of its own (a selection may be deeper than the
// call stack allows), the prefix of each level kept as a length of one text.
void Leaves(const FieldMap& top, std::vector<std::string>& out) {
  struct Level {
    FieldMap::const_iterator next, end;
    std::size_t prefix;
  };
  std::string prefix;
  std::vector<Level> stack{{top.begin(), top.end(), 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.end) {
      stack.pop_back();
      continue;
    }
    const api::Field& field = (level.next++)->second;
    // Cuts off what an earlier sibling's subtree appended: after a.b.c, a leaf d under a starts
    // again from "a.", length 2.
    prefix.resize(level.prefix);
    if (field.subs().empty()) {
      out.push_back(prefix + field.name());
      continue;
    }
    prefix += field.name();
    prefix += '.';
    // May move the stack's storage, so level must not be used after this.
    stack.push_back({field.subs().begin(), field.subs().end(), prefix.size()});
  }
}

}  // namespace

bool Delete(api::FieldSelection& selection, std::string_view path, std::string_view delimiter) {
  if (path.empty() || selection.fields().empty()) return false;
  std::vector<std::string> parts = SplitFieldPath(path, delimiter);
  // The walk only reads; the map it finds belongs to selection.
  auto* map = const_cast<FieldMap*>(Walk(&std::as_const(selection).fields(), parts));
  if (map == nullptr) return false;
  // Takes the whole subtree. The parent stays, so deleting a.b when b is a's only child leaves a
  // listed as a leaf.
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
  if (selection != nullptr) Leaves(selection->fields(), out);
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
