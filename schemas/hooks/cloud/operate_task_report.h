// List hooks of cloud/operate_task_report.proto.
#pragma once

#include "cloud/operate_task_report.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Customer, schedule, runs starting strictly between the two times (both
// needed), device, then the listed devices (an empty list adds nothing).
// Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListTaskReport(const ListTaskReportReq& req,
                                                            const tallowin::orm::Context& ctx,
                                                            tallowin::orm::Query query);
// Task report, then sub-task. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListSubTaskReport(const ListSubTaskReportReq& req,
                                                               const tallowin::orm::Context& ctx,
                                                               tallowin::orm::Query query);
// Sub-task report; the filter's `timestamp` selects nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListSubTaskTrace(const ListSubTaskTraceReq& req,
                                                              const tallowin::orm::Context& ctx,
                                                              tallowin::orm::Query query);

}  // namespace manage_task_map
