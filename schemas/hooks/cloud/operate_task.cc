/*
 * Builds the conditions for listing tasks and the links between tasks and sub-tasks. In both hooks
 * a missing filter means no added conditions, and ids are optional. The link hook differs in
 * adding a deletion condition for any filter.
 */
#include "schemas/hooks/cloud/operate_task.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;

tallowin::Result<tallowin::orm::Query> BeforeListTask(const ListTaskReq& req, const tallowin::orm::Context&,
                                                      tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListTaskReqFilter& f = req.filter();
  // Not the filter's field order: customer first.
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  // An absent next version adds no condition at all; it does not ask for rows whose next version
  // is empty.
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListSubTaskRelation(const ListSubTaskRelationReq& req,
                                                                 const tallowin::orm::Context&,
                                                                 tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListSubTaskRelationReqFilter& f = req.filter();
  if (f.has_task_id()) query.Where(IdCondition("task_id = %s", f.task_id().uuid()));
  if (f.has_sub_task_id()) query.Where(IdCondition("sub_task_id = %s", f.sub_task_id().uuid()));
  // The flag's default, false, keeps live links only, so a caller that wants live and deleted
  // links together cannot get them through a filter.
  query.Where(DeletedCondition(f.isdeleted()));
  return query;
}

}  // namespace manage_task_map
