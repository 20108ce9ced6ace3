// List hooks of cloud/operate_daily_report.proto.
#pragma once

#include "cloud/operate_daily_report.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Customer, then periods starting strictly between the two times (both
// needed). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListDailyReport(const ListDailyReportReq& req,
                                                             const tallowin::orm::Context& ctx,
                                                             tallowin::orm::Query query);
// Daily report, then robot. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListRobotDailyReport(const ListRobotDailyReportReq& req,
                                                                  const tallowin::orm::Context& ctx,
                                                                  tallowin::orm::Query query);

}  // namespace manage_task_map
