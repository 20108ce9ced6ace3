/*
 * Narrows the task schedule listing by optional ids and by schedule type. The ids count only when
 * present, but the type is added for any filter, so an otherwise empty filter still narrows the
 * listing, while a request without a filter does not.
 */
#include "schemas/hooks/cloud/operate_task_schedule.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;

tallowin::Result<tallowin::orm::Query> BeforeListTaskSchedule(const ListTaskScheduleReq& req,
                                                              const tallowin::orm::Context&,
                                                              tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListTaskScheduleReqFilter& f = req.filter();
  // Not the filter's field order: next version before robot.
  if (f.has_taskid()) query.Where(IdCondition("task_id = %s", f.taskid().uuid()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  if (f.has_robotid()) query.Where(IdCondition("robot_id = %s", f.robotid().uuid()));
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  // The cast binds the enum as its plain number. There is no value here that means "any type".
  query.Where("schedule_type = ?", {static_cast<int32_t>(f.scheduletype())});
  return query;
}

}  // namespace manage_task_map
