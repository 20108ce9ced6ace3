/*
 * Narrows the sub-task listing by ids, zone and next version, testing presence alone. An id list
 * that is present but empty therefore counts as a choice, unlike an absent one, which leaves the
 * other rows in.
 */
#include "schemas/hooks/cloud/operate_sub_task.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListSubTask(const ListSubTaskReq& req, const tallowin::orm::Context&,
                                                         tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListSubTaskReqFilter& f = req.filter();
  // Present ids always select, so an empty list binds NULL and lists nothing.
  if (f.has_ids()) query.Where(IdListCondition("id in (?)", f.ids()));
  // Added alongside the ids, not instead of them, so a filter may carry both.
  if (f.has_zoneid()) query.Where(IdCondition("zone_id = %s", f.zoneid().uuid()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  return query;
}

}  // namespace manage_task_map
