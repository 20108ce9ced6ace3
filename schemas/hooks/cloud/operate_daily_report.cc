/*
 * Narrows the list queries for daily reports and robot daily reports by the request's filter.
 * Conditions are added one after another to the query taken by value, and a request without a
 * filter gets it back unchanged.
 */
#include "schemas/hooks/cloud/operate_daily_report.h"

#include "robot-libs/orm/proto.h"

namespace manage_task_map {

using tallowin::orm::FromTimestamp;
using tallowin::orm::IdCondition;

tallowin::Result<tallowin::orm::Query> BeforeListDailyReport(const ListDailyReportReq& req,
                                                             const tallowin::orm::Context&,
                                                             tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListDailyReportReqFilter& f = req.filter();
  if (f.has_customer_id()) query.Where(IdCondition("customer_id = %s", f.customer_id().uuid()));
  // Both bounds test the start of the period, and neither holds it.
  if (f.has_start_time() && f.has_finish_time()) {
    // Only the start_time column is tested: with bounds 08:00 and 10:00 a period starting at 09:00
    // is kept even if it finishes at 11:00. A single bound on its own adds no condition.
    query.Where("start_time > ? AND start_time < ?", {FromTimestamp(f.start_time()), FromTimestamp(f.finish_time())});
  }
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListRobotDailyReport(const ListRobotDailyReportReq& req,
                                                                  const tallowin::orm::Context&,
                                                                  tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListRobotDailyReportReqFilter& f = req.filter();
  // Not the filter's field order: daily report first.
  if (f.has_daily_report_id()) query.Where(IdCondition("daily_report_id = %s", f.daily_report_id().uuid()));
  if (f.has_robot_id()) query.Where(IdCondition("robot_id = %s", f.robot_id().uuid()));
  return query;
}

}  // namespace manage_task_map
