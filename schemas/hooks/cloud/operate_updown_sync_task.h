// List hook of cloud/operate_updown_sync_task.proto.
#pragma once

#include "cloud/operate_updown_sync_task.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace updown_trans_task {

// One condition, chosen by the filter's `condition`; the chosen value
// missing is an error. Any other number of `condition` adds nothing.
tallowin::Result<tallowin::orm::Query> BeforeListUpDownSyncTask(const ListUpDownSyncTaskReq& req,
                                                                const tallowin::orm::Context& ctx,
                                                                tallowin::orm::Query query);

}  // namespace updown_trans_task
