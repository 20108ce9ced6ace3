/*
 * Builds the conditions that the list hooks share. Identifiers and search text travel as bound
 * arguments, while numbers and the deletion test are written into the text.
 */
#include "schemas/hooks/hooks.h"

#include <algorithm>

namespace tallowin::records {

orm::Condition IdListCondition(std::string text, const utils::UUIDs& ids) {
  std::vector<orm::Value> list;
  list.reserve(ids.uuids_size());
  for (const utils::UUID& id : ids.uuids()) list.push_back(orm::Value::Blob(id.uuid()));
  // The whole list is one argument, so it fills a single "?" however many ids it holds.
  return orm::Condition{std::move(text), {orm::Arg::List(std::move(list))}};
}

Result<orm::Query> WhereIdsRequired(const utils::UUIDs* ids, orm::Query query) {
  if (ids == nullptr || ids->uuids_size() == 0) return Error("ids is empty");
  query.Where(IdListCondition("id IN ?", *ids));
  return query;
}

orm::Condition DeletedCondition(bool is_deleted) {
  return orm::Condition{is_deleted ? "NOT (deleted_at IS NULL)" : "deleted_at IS NULL", {}};
}

orm::Condition SearchCondition(std::string text, std::string_view search) {
  std::string pattern = "%";
  pattern += search;
  pattern += '%';
  // One copy of the pattern per "?", so three marks get three copies. The count must be taken
  // before the text is moved from below.
  std::vector<orm::Arg> args(static_cast<size_t>(std::count(text.begin(), text.end(), '?')), orm::Value(pattern));
  return orm::Condition{std::move(text), std::move(args)};
}

orm::Condition NumberCondition(std::string_view format, int64_t n) {
  std::string text(format);
  size_t at = text.find("%d");
  // A format without "%d" is returned unchanged, and only the first "%d" is replaced.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return orm::Condition{std::move(text), {}};
}

}  // namespace tallowin::records
