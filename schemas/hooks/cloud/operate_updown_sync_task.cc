/*
 * Narrows the up/down sync task listing by a single criterion that the request names. The filter's
 * condition picks the branch, and that branch reads just its own field, refusing the request when
 * the field is missing. Two branches take id lists and two take one id.
 */
#include "schemas/hooks/cloud/operate_updown_sync_task.h"

#include "schemas/hooks/hooks.h"

namespace updown_trans_task {

using tallowin::Error;
using tallowin::orm::Value;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListUpDownSyncTask(const ListUpDownSyncTaskReq& req,
                                                                const tallowin::orm::Context&,
                                                                tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListUpDownSyncTaskReqFilter& f = req.filter();
  // Fields that belong to another condition are ignored even when filled in: with
  // LIST_UP_DOWN_SYNC_BY_IDS, resource ids have no effect.
  switch (f.condition()) {
    case LIST_UP_DOWN_SYNC_BY_IDS:
      return tallowin::records::WhereIdsRequired(f.has_ids() ? &f.ids() : nullptr, std::move(query));
    case LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS:
      // An absent list and an empty one give different messages, "resource ids" here and
      // "resource_ids" below, so the two cases can be told apart.
      if (!f.has_resource_ids()) return Error("resource ids is empty");
      if (f.resource_ids().uuids_size() == 0) return Error("resource_ids is empty");
      query.Where(IdListCondition("resource_id IN ?", f.resource_ids()));
      return query;
    case LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID:
      if (!f.has_related_chassis_map_id()) return Error("related chassis map id is empty");
      // Bound as raw bytes here, not written as a literal.
      query.Where("related_chassis_map_id = ?", {Value::Blob(f.related_chassis_map_id().uuid())});
      return query;
    case LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID:
      // Presence is checked before the value is read, so an absent id is an error instead of a
      // comparison with an empty value.
      if (!f.has_related_controller_id()) return Error("related controller id is empty");
      query.Where("related_controller_id = ?", {Value::Blob(f.related_controller_id().uuid())});
      return query;
    default: return query;
  }
}

}  // namespace updown_trans_task
