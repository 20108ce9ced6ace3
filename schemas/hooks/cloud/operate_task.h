// List hooks of cloud/operate_task.proto.
#pragma once

#include "cloud/operate_task.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Customer, then next version. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListTask(const ListTaskReq& req, const tallowin::orm::Context& ctx,
                                                      tallowin::orm::Query query);
// Task, sub-task, then live links (or deleted ones with IsDeleted). Never
// fails.
tallowin::Result<tallowin::orm::Query> BeforeListSubTaskRelation(const ListSubTaskRelationReq& req,
                                                                 const tallowin::orm::Context& ctx,
                                                                 tallowin::orm::Query query);

}  // namespace manage_task_map
