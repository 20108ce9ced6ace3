// List hook of cloud/operate_sub_task.proto.
#pragma once

#include "cloud/operate_sub_task.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids (an empty list matches nothing), zone, then next version.
// The filter's `type` selects nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListSubTask(const ListSubTaskReq& req, const tallowin::orm::Context& ctx,
                                                         tallowin::orm::Query query);

}  // namespace manage_task_map
