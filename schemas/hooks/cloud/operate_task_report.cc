/*
 * Builds the conditions for listing task reports, sub-task reports and sub-task traces. The three
 * hooks share one pattern: no filter, no change; otherwise each id that is present adds an
 * equality. Task reports also take a time window and a device list. None of these hooks returns an
 * error, so an incomplete filter only widens the listing.
 */
#include "schemas/hooks/cloud/operate_task_report.h"

#include "robot-libs/orm/proto.h"
#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::FromTimestamp;
using tallowin::orm::IdCondition;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListTaskReport(const ListTaskReportReq& req, const tallowin::orm::Context&,
                                                            tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListTaskReportReqFilter& f = req.filter();
  if (f.has_customer_id()) query.Where(IdCondition("customer_id = %s", f.customer_id().uuid()));
  if (f.has_task_schedule_id()) query.Where(IdCondition("task_schedule_id = %s", f.task_schedule_id().uuid()));
  // Both bounds test the start of the run, and neither holds it.
  if (f.has_start_time() && f.has_finish_time()) {
    // The finish time bounds when a run began, not when it ended: with 10:00 and 12:00, a run from
    // 11:50 to 13:00 is listed, one that began at 10:00 sharp is not.
    query.Where("start_time > ? AND start_time < ?", {FromTimestamp(f.start_time()), FromTimestamp(f.finish_time())});
  }
  if (f.has_device_id()) query.Where(IdCondition("device_id = %s", f.device_id().uuid()));
  // Independent of the single device above: when both are set, both conditions are added. The size
  // test keeps an empty list from being bound.
  if (f.has_device_ids() && f.device_ids().uuids_size() > 0) {
    query.Where(IdListCondition("device_id IN ?", f.device_ids()));
  }
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListSubTaskReport(const ListSubTaskReportReq& req,
                                                               const tallowin::orm::Context&,
                                                               tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListSubTaskReportReqFilter& f = req.filter();
  // Without this id the listing is not tied to one task report, and the sub-task condition below
  // then spans reports.
  if (f.has_task_report_id()) query.Where(IdCondition("task_report_id = %s", f.task_report_id().uuid()));
  if (f.has_sub_task_id()) query.Where(IdCondition("sub_task_id = %s", f.sub_task_id().uuid()));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListSubTaskTrace(const ListSubTaskTraceReq& req,
                                                              const tallowin::orm::Context&,
                                                              tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListSubTaskTraceReqFilter& f = req.filter();
  // The one condition this hook can add; a filter without the id behaves like no filter.
  if (f.has_sub_task_report_id()) {
    query.Where(IdCondition("sub_task_report_id = %s", f.sub_task_report_id().uuid()));
  }
  return query;
}

}  // namespace manage_task_map
