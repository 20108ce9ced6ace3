#include "schemas/hooks/hooks.h"

namespace tallowin::records {

orm::Condition IdListCondition(std::string text, const utils::UUIDs& ids) {
  std::vector<orm::Value> list;
  list.reserve(ids.uuids_size());
  for (const utils::UUID& id : ids.uuids()) list.push_back(orm::Value::Blob(id.uuid()));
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

}  // namespace tallowin::records
