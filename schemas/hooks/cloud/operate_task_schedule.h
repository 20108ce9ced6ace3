// List hook of cloud/operate_task_schedule.proto.
#pragma once

#include "cloud/operate_task_schedule.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Task, next version, robot, customer, then always the filter's schedule
// type (unset: immediate schedules only). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListTaskSchedule(const ListTaskScheduleReq& req,
                                                              const tallowin::orm::Context& ctx,
                                                              tallowin::orm::Query query);

}  // namespace manage_task_map
