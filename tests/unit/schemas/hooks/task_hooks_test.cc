// The list hooks of the task records: one case table per hook (filter to
// condition texts and bound values), then the conditions run on MariaDB
// against seeded rows of every task table.
#include <gtest/gtest.h>

#include "cloud/operate_daily_report.orm.h"
#include "cloud/operate_sub_task.orm.h"
#include "cloud/operate_task.orm.h"
#include "cloud/operate_task_report.orm.h"
#include "cloud/operate_task_schedule.orm.h"
#include "schemas/hooks/cloud/operate_daily_report.h"
#include "schemas/hooks/cloud/operate_sub_task.h"
#include "schemas/hooks/cloud/operate_task.h"
#include "schemas/hooks/cloud/operate_task_report.h"
#include "schemas/hooks/cloud/operate_task_schedule.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/hook_cases.h"

namespace manage_task_map {
namespace {

using tallowin::Result;
using tallowin::orm::Condition;
using tallowin::orm::Context;
using tallowin::orm::Query;
using tallowin::orm::Time;
using tallowin::orm::Value;
using tallowin::testing::AddIds;
using tallowin::testing::CheckHook;
using tallowin::testing::Found;
using tallowin::testing::HookCase;
using tallowin::testing::Ids;
using tallowin::testing::On;
using tallowin::testing::RowKey;
using tallowin::testing::SetId;
using tallowin::testing::U;

using tallowin::testing::kA;
using tallowin::testing::kF;
using tallowin::testing::kHexA;
using tallowin::testing::kZ;

// The literals of all 0xff and all zero, and an identifier of four bytes.
const std::string kHexF = "0x" + std::string(32, 'F');
const std::string kHexZ = "0x" + std::string(32, '0');
// These four bytes fall short of the 16 of an identifier, so the cases that use it expect a ? with
// a bound blob and not a 0x literal.
const std::string kShort("\x01\x02\x03\x04", 4);

// Both parts are written, so a call without nanos clears those left by an earlier call on the same
// timestamp.
void SetTime(google::protobuf::Timestamp* ts, int64_t seconds, int32_t nanos = 0) {
  ts->set_seconds(seconds);
  ts->set_nanos(nanos);
}

// An identifier of 16 bytes becomes a literal in the condition text; one of another length, even
// zero, becomes a placeholder with its bytes bound. A field that is present but empty still
// filters: mutable_customerid() alone gives customer_id = ? with an empty blob.
TEST(TaskHooks, Task) {
  // The wrapper fixes the request type and the hook, so the case lambdas below can take auto& and
  // still convert to one std::function type.
  auto on = [](std::function<void(ListTaskReq&)> f) { return On<ListTaskReq>(BeforeListTask, f); };
  // A case is its name, the closure that runs the hook on a filled request, and the conditions
  // expected, in order. The first two cases differ in presence: mutable_filter() makes the filter
  // exist though nothing is set in it.
  CheckHook("BeforeListTask", {{"no filter", on([](auto&) {}), {}},
                               {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
                               {"customer before next version",
                                on([](auto& r) {
                                  // Next version is set before customer, yet customer is expected
                                  // first: the order comes from the hook and not from the calls
                                  // that fill the request.
                                  SetId(r.mutable_filter()->mutable_nextversion(), kF);
                                  SetId(r.mutable_filter()->mutable_customerid(), kA);
                                }),
                                {{"customer_id = " + kHexA, {}}, {"next_version = " + kHexF, {}}}},
                               {"current versions",
                                on([](auto& r) { SetId(r.mutable_filter()->mutable_nextversion(), kZ); }),
                                {{"next_version = " + kHexZ, {}}}},
                               {"four bytes are bound",
                                on([](auto& r) { SetId(r.mutable_filter()->mutable_customerid(), kShort); }),
                                {{"customer_id = ?", {Value::Blob(kShort)}}}},
                               {"no bytes are bound",
                                on([](auto& r) { r.mutable_filter()->mutable_customerid(); }),
                                {{"customer_id = ?", {Value::Blob("")}}}}});
}

// A filter that is present brings in the deletion test even when nothing is set in it: isdeleted
// at its default of false gives IS NULL, true gives the negation. Without a filter no condition is
// added, so live and deleted links are both listed.
TEST(TaskHooks, SubTaskRelation) {
  auto on = [](std::function<void(ListSubTaskRelationReq&)> f) {
    return On<ListSubTaskRelationReq>(BeforeListSubTaskRelation, f);
  };
  CheckHook("BeforeListSubTaskRelation",
            {{"no filter", on([](auto&) {}), {}},
             {"empty filter: live links", on([](auto& r) { r.mutable_filter(); }), {{"deleted_at IS NULL", {}}}},
             {"task, deleted links",
              on([](auto& r) {
                SetId(r.mutable_filter()->mutable_task_id(), kA);
                r.mutable_filter()->set_isdeleted(true);
              }),
              {{"task_id = " + kHexA, {}}, {"NOT (deleted_at IS NULL)", {}}}},
             {"task before sub-task",
              on([](auto& r) {
                SetId(r.mutable_filter()->mutable_sub_task_id(), kF);
                SetId(r.mutable_filter()->mutable_task_id(), kA);
              }),
              {{"task_id = " + kHexA, {}}, {"sub_task_id = " + kHexF, {}}, {"deleted_at IS NULL", {}}}}});
}

// The identifier list goes by presence: an absent list adds nothing, while a present and empty one
// gives an in condition over no values, which selects no row. The type is not turned into a
// condition, alone or beside other fields.
TEST(TaskHooks, SubTask) {
  auto on = [](std::function<void(ListSubTaskReq&)> f) { return On<ListSubTaskReq>(BeforeListSubTask, f); };
  CheckHook(
      "BeforeListSubTask",
      {{"no filter", on([](auto&) {}), {}},
       {"type alone adds nothing",
        on([](auto& r) { r.mutable_filter()->set_type(task_center::SubTaskDescType(2)); }),
        {}},
       {"empty ids still select", on([](auto& r) { r.mutable_filter()->mutable_ids(); }), {{"id in (?)", {Ids({})}}}},
       {"ids of any length, in order",
        on([](auto& r) {
          // The whole list is one bound value. The empty string is neither dropped nor refused and
          // the order is kept; length matters for the single identifiers, not here.
          AddIds(r.mutable_filter()->mutable_ids(), {kF, "", kA});
        }),
        {{"id in (?)", {Ids({kF, "", kA})}}}},
       {"ids, zone, next version",
        on([](auto& r) {
          auto* f = r.mutable_filter();
          SetId(f->mutable_nextversion(), kZ);
          SetId(f->mutable_zoneid(), kA);
          f->set_type(task_center::SubTaskDescType(1));
          AddIds(f->mutable_ids(), {kA, kF});
        }),
        {{"id in (?)", {Ids({kA, kF})}}, {"zone_id = " + kHexA, {}}, {"next_version = " + kHexZ, {}}}},
       {"a short zone is bound",
        on([](auto& r) { SetId(r.mutable_filter()->mutable_zoneid(), kShort); }),
        {{"zone_id = ?", {Value::Blob(kShort)}}}}});
}

// With a filter present the schedule type is a condition in these cases, because an unset
// enumeration reads as 0, the immediate type. Leaving the type out therefore narrows the list to
// immediate schedules; a request without a filter lists both types.
TEST(TaskHooks, TaskSchedule) {
  auto on = [](std::function<void(ListTaskScheduleReq&)> f) {
    return On<ListTaskScheduleReq>(BeforeListTaskSchedule, f);
  };
  // The type is bound as a number while the 16-byte identifiers are literals. The last case
  // expects 7 to be bound without a check against the named values.
  CheckHook("BeforeListTaskSchedule",
            {{"no filter", on([](auto&) {}), {}},
             {"empty filter: immediate schedules",
              on([](auto& r) { r.mutable_filter(); }),
              {{"schedule_type = ?", {Value(0)}}}},
             {"task alone: its immediate schedules",
              on([](auto& r) { SetId(r.mutable_filter()->mutable_taskid(), kA); }),
              {{"task_id = " + kHexA, {}}, {"schedule_type = ?", {Value(0)}}}},
             {"every field: task, next version, robot, customer, type",
              on([](auto& r) {
                auto* f = r.mutable_filter();
                SetId(f->mutable_customerid(), kZ);
                SetId(f->mutable_robotid(), kF);
                SetId(f->mutable_nextversion(), kZ);
                SetId(f->mutable_taskid(), kA);
                f->set_scheduletype(ScheduleTypeNormal);
              }),
              {{"task_id = " + kHexA, {}},
               {"next_version = " + kHexZ, {}},
               {"robot_id = " + kHexF, {}},
               {"customer_id = " + kHexZ, {}},
               {"schedule_type = ?", {Value(1)}}}},
             {"a number without a name is bound as it is",
              on([](auto& r) { r.mutable_filter()->set_scheduletype(static_cast<ScheduleType>(7)); }),
              {{"schedule_type = ?", {Value(7)}}}}});
}

// The range needs both ends: with one of them missing no time condition is added, and the request
// is not refused either.
TEST(TaskHooks, TaskReport) {
  auto on = [](std::function<void(ListTaskReportReq&)> f) { return On<ListTaskReportReq>(BeforeListTaskReport, f); };
  // Both placeholders test start_time, the first bound to the filter's start and the second to its
  // finish. Nanoseconds are kept, so {100, 5} stays apart from {100, 0}.
  const Condition range{"start_time > ? AND start_time < ?", {Value(Time{100, 5}), Value(Time{200, 0})}};
  // An empty device list adds nothing here, the opposite of the sub-task hook, where an empty ids
  // list selects no row.
  CheckHook(
      "BeforeListTaskReport",
      {{"no filter", on([](auto&) {}), {}},
       {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
       {"start alone adds nothing", on([](auto& r) { SetTime(r.mutable_filter()->mutable_start_time(), 100); }), {}},
       {"finish alone adds nothing", on([](auto& r) { SetTime(r.mutable_filter()->mutable_finish_time(), 200); }), {}},
       {"both times bound the start",
        on([](auto& r) {
          SetTime(r.mutable_filter()->mutable_finish_time(), 200);
          SetTime(r.mutable_filter()->mutable_start_time(), 100, 5);
        }),
        {range}},
       {"empty device list adds nothing", on([](auto& r) { r.mutable_filter()->mutable_device_ids(); }), {}},
       {"device list",
        on([](auto& r) {
          AddIds(r.mutable_filter()->mutable_device_ids(), {kA, kF});
        }),
        {{"device_id IN ?", {Ids({kA, kF})}}}},
       {"every field, in the hook's order",
        on([](auto& r) {
          // Filled from the last expected condition to the first. The single device and the device
          // list are separate conditions, and both apply.
          auto* f = r.mutable_filter();
          AddIds(f->mutable_device_ids(), {kZ});
          SetId(f->mutable_device_id(), kF);
          SetTime(f->mutable_finish_time(), 200);
          SetTime(f->mutable_start_time(), 100, 5);
          SetId(f->mutable_task_schedule_id(), kZ);
          SetId(f->mutable_customer_id(), kA);
        }),
        {{"customer_id = " + kHexA, {}},
         {"task_schedule_id = " + kHexZ, {}},
         range,
         {"device_id = " + kHexF, {}},
         {"device_id IN ?", {Ids({kZ})}}}}});
}

// An empty filter adds nothing here, so reports with a deletion time are not held back, unlike
// deleted links.
TEST(TaskHooks, SubTaskReport) {
  auto on = [](std::function<void(ListSubTaskReportReq&)> f) {
    return On<ListSubTaskReportReq>(BeforeListSubTaskReport, f);
  };
  CheckHook("BeforeListSubTaskReport", {{"no filter", on([](auto&) {}), {}},
                                        {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
                                        {"task report before sub-task",
                                         on([](auto& r) {
                                           SetId(r.mutable_filter()->mutable_sub_task_id(), kF);
                                           SetId(r.mutable_filter()->mutable_task_report_id(), kA);
                                         }),
                                         {{"task_report_id = " + kHexA, {}}, {"sub_task_id = " + kHexF, {}}}}});
}

// The timestamp in the filter has no effect, alone or beside the sub-task report: a request that
// sets it still gets traces of other times.
TEST(TaskHooks, SubTaskTrace) {
  auto on = [](std::function<void(ListSubTaskTraceReq&)> f) {
    return On<ListSubTaskTraceReq>(BeforeListSubTaskTrace, f);
  };
  CheckHook("BeforeListSubTaskTrace",
            {{"no filter", on([](auto&) {}), {}},
             {"timestamp adds nothing", on([](auto& r) { SetTime(r.mutable_filter()->mutable_timestamp(), 100); }), {}},
             {"sub-task report",
              on([](auto& r) {
                SetId(r.mutable_filter()->mutable_sub_task_report_id(), kA);
                SetTime(r.mutable_filter()->mutable_timestamp(), 100);
              }),
              {{"sub_task_report_id = " + kHexA, {}}}}});
}

// As with task reports, both ends are needed and both test start_time, so a period counts by when
// it starts and not by when it ends.
TEST(TaskHooks, DailyReport) {
  auto on = [](std::function<void(ListDailyReportReq&)> f) { return On<ListDailyReportReq>(BeforeListDailyReport, f); };
  CheckHook(
      "BeforeListDailyReport",
      {{"no filter", on([](auto&) {}), {}},
       {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
       {"finish alone adds nothing", on([](auto& r) { SetTime(r.mutable_filter()->mutable_finish_time(), 200); }), {}},
       {"customer, then both times bounding the start",
        on([](auto& r) {
          // The 7 nanoseconds belong to the finish and must appear in the second bound value,
          // though the finish is set first.
          SetTime(r.mutable_filter()->mutable_finish_time(), 200, 7);
          SetTime(r.mutable_filter()->mutable_start_time(), 100);
          SetId(r.mutable_filter()->mutable_customer_id(), kA);
        }),
        {{"customer_id = " + kHexA, {}},
         {"start_time > ? AND start_time < ?", {Value(Time{100, 0}), Value(Time{200, 7})}}}}});
}

TEST(TaskHooks, RobotDailyReport) {
  auto on = [](std::function<void(ListRobotDailyReportReq&)> f) {
    return On<ListRobotDailyReportReq>(BeforeListRobotDailyReport, f);
  };
  CheckHook("BeforeListRobotDailyReport", {{"no filter", on([](auto&) {}), {}},
                                           {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
                                           {"daily report before robot",
                                            on([](auto& r) {
                                              SetId(r.mutable_filter()->mutable_robot_id(), kF);
                                              SetId(r.mutable_filter()->mutable_daily_report_id(), kA);
                                            }),
                                            {{"daily_report_id = " + kHexA, {}}, {"robot_id = " + kHexF, {}}}}});
}

// --- the conditions on seeded rows -----------------------------------------

// Every table made from its column table and seeded with three rows keyed
// 1 to 3 (the traces counted up by the database); starts and times at
// kT + 100, + 200 and + 300 seconds.
class TaskHooksOnMariaDB : public ::testing::Test {
 protected:
  // Base of the seeded times, in seconds since the epoch. Filters count from it too, so a bound at
  // kT + 100 falls exactly on the start of row 1.
  static constexpr int64_t kT = 1'700'000'000;

  // Runs before each test of the fixture. In the seeds below rows 1 and 2 share the identifier kA
  // and row 3 has kF, so a filter on it leaves two rows and a second field splits them. A fatal
  // failure here, also one inside Seed, keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(t_.ok());
    // Row 2 names row 1 as its next version. Rows 1 and 3 leave the field nil, which is stored as
    // zero and found by a filter of kZ.
    Seed<TaskORM>([](TaskORM& r, int i) {
      r.CustomerId = U(i < 3 ? kA : kF);
      if (i == 2) r.NextVersion = U(RowKey(1));
    });
    // Rows 1 and 3 link the same sub-task under different tasks. Row 2 alone has a deletion time,
    // so the live links are 1 and 3.
    Seed<SubTaskRelationORM>([](SubTaskRelationORM& r, int i) {
      r.TaskId = U(i < 3 ? kA : kF);
      r.SubTaskId = U(RowKey(i == 2 ? 2 : 1));
      r.Order = i;
      if (i == 2) r.DeletedAt = Time{kT, 0};
    });
    Seed<SubTaskORM>([](SubTaskORM& r, int i) {
      r.ZoneID = U(i < 3 ? kA : kF);
      r.Type = i;
      if (i == 2) r.NextVersion = U(kF);
    });
    // Customer and next version are left nil in all three rows, which lets a filter of kZ match
    // them. Under task kA, row 1 is immediate and row 2 normal.
    Seed<TaskScheduleORM>([](TaskScheduleORM& r, int i) {
      r.TaskId = U(i < 3 ? kA : kF);
      r.ScheduleType = i == 2 ? ScheduleTypeNormal : ScheduleTypeImmediate;
      if (i == 3) r.RobotId = U(kF);
    });
    // Devices are keyed 11, 12 and 13, apart from the row keys 1 to 3, so a condition put on the
    // row's key would find nothing.
    Seed<TaskReportORM>([](TaskReportORM& r, int i) {
      r.CustomerId = U(i < 3 ? kA : kF);
      r.DeviceId = U(RowKey(10 + i));
      r.StartTime = Time{kT + 100 * i, 0};
    });
    Seed<SubTaskReportORM>([](SubTaskReportORM& r, int i) {
      r.TaskReportId = U(i < 3 ? kA : kF);
      r.SubTaskId = U(RowKey(i));
    });
    // A period ends 50 seconds after it starts: period 2 runs from kT + 200 to kT + 250. A finish
    // bound between the two tells a test on the start from one on the end.
    Seed<DailyReportORM>([](DailyReportORM& r, int i) {
      r.CustomerId = U(i < 3 ? kA : kF);
      r.StartTime = Time{kT + 100 * i, 0};
      r.FinishTime = Time{kT + 100 * i + 50, 0};
    });
    Seed<RobotDailyReportORM>([](RobotDailyReportORM& r, int i) {
      r.DailyReportId = U(i < 3 ? kA : kF);
      r.RobotId = U(i == 2 ? kZ : kF);
    });
    // The traces do not go through Seed, which writes a UUID key; their key is a number given by
    // the database.
    ASSERT_FALSE(db().AutoMigrate(SubTaskTraceORM::Table()));
    std::vector<SubTaskTraceORM> traces(3);
    // i counts from 0 here, so i < 2 picks the same first two rows as i < 3 does in the seeds
    // above.
    for (int i = 0; i < 3; ++i) {
      traces[i].SubTaskReportId = U(i < 2 ? kA : kF);
      traces[i].Timestamp = Time{kT + 100 * (i + 1), 0};
    }
    ASSERT_FALSE(db().CreateInBatches(std::span(traces), 10));
    // Read after the insert, which puts the database's keys into the rows.
    first_trace_ = traces[0].Id;
  }

  template <typename M>
  void Seed(std::function<void(M&, int)> fill) {
    ASSERT_FALSE(db().AutoMigrate(M::Table()));
    std::vector<M> rows(3);
    for (int i = 0; i < 3; ++i) {
      // The key is in place before fill runs, and fill gets the number from 1, not the index from
      // 0.
      rows[i].Id = U(RowKey(i + 1));
      fill(rows[i], i + 1);
    }
    ASSERT_FALSE(db().CreateInBatches(std::span(rows), 10));
  }

  tallowin::database::DB& db() { return t_.db(); }

  // The traces found, numbered 1 to 3 in the order they were seeded.
  std::vector<int> Traces(const ListSubTaskTraceReq& req) {
    // The hook gets an empty query and returns it with its conditions added, or an error. The
    // numeric keys are turned into row numbers here.
    Result<Query> q = BeforeListSubTaskTrace(req, Context{}, Query());
    EXPECT_TRUE(q);
    // The method returns a value, so an ASSERT cannot be used; the failure is recorded above and
    // this return keeps *q from being read.
    if (!q) return {};
    auto rows = db().Find<SubTaskTraceORM>(*q);
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<int> out;
    if (rows) {
      // With a first key of 7, the trace of key 9 becomes 9 - 7 + 1 = 3. This needs the three keys
      // to be consecutive.
      for (const SubTaskTraceORM& r : *rows) out.push_back(static_cast<int>(r.Id - first_trace_ + 1));
    }
    // The query sets no order, so the numbers are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  tallowin::testing::TestDatabase t_;
  int64_t first_trace_ = 0;
};

using Rows = std::vector<int>;

// One request is reused and its filter grows from step to step, so a result rests on the fields
// set before it as well.
TEST_F(TaskHooksOnMariaDB, TasksAndTheirLinks) {
  ListTaskReq task;
  EXPECT_EQ(Found<TaskORM>(db(), BeforeListTask(task, Context{}, Query())), (Rows{1, 2, 3}));
  SetId(task.mutable_filter()->mutable_customerid(), kA);
  EXPECT_EQ(Found<TaskORM>(db(), BeforeListTask(task, Context{}, Query())), (Rows{1, 2}));
  // Rows 1 and 2 belong to kA; row 2 has a next version, so asking for zero leaves row 1.
  SetId(task.mutable_filter()->mutable_nextversion(), kZ);
  EXPECT_EQ(Found<TaskORM>(db(), BeforeListTask(task, Context{}, Query())), (Rows{1}));
  SetId(task.mutable_filter()->mutable_customerid(), kShort);  // bound, and matches nothing
  EXPECT_EQ(Found<TaskORM>(db(), BeforeListTask(task, Context{}, Query())), Rows{});

  ListSubTaskRelationReq link;
  EXPECT_EQ(Found<SubTaskRelationORM>(db(), BeforeListSubTaskRelation(link, Context{}, Query())), (Rows{1, 2, 3}));
  link.mutable_filter();
  EXPECT_EQ(Found<SubTaskRelationORM>(db(), BeforeListSubTaskRelation(link, Context{}, Query())), (Rows{1, 3}));
  SetId(link.mutable_filter()->mutable_task_id(), kA);
  link.mutable_filter()->set_isdeleted(true);
  EXPECT_EQ(Found<SubTaskRelationORM>(db(), BeforeListSubTaskRelation(link, Context{}, Query())), (Rows{2}));
  // A new request, since link still carries the task and the deleted flag.
  ListSubTaskRelationReq by_sub;
  SetId(by_sub.mutable_filter()->mutable_sub_task_id(), RowKey(1));
  EXPECT_EQ(Found<SubTaskRelationORM>(db(), BeforeListSubTaskRelation(by_sub, Context{}, Query())), (Rows{1, 3}));
}

TEST_F(TaskHooksOnMariaDB, SubTasks) {
  ListSubTaskReq r;
  // Row 1 alone has type 1, yet all three rows are found.
  r.mutable_filter()->set_type(task_center::SubTaskDescType(1));
  EXPECT_EQ(Found<SubTaskORM>(db(), BeforeListSubTask(r, Context{}, Query())), (Rows{1, 2, 3}));
  r.mutable_filter()->mutable_ids();
  EXPECT_EQ(Found<SubTaskORM>(db(), BeforeListSubTask(r, Context{}, Query())), Rows{});
  // RowKey(9) was not seeded; an unknown identifier in the list matches nothing and does not fail
  // the query.
  AddIds(r.mutable_filter()->mutable_ids(), {RowKey(1), RowKey(3), RowKey(9)});
  EXPECT_EQ(Found<SubTaskORM>(db(), BeforeListSubTask(r, Context{}, Query())), (Rows{1, 3}));
  // Zone kA holds rows 1 and 2, the list asks for 1 and 3; both conditions must hold, which leaves
  // row 1.
  SetId(r.mutable_filter()->mutable_zoneid(), kA);
  EXPECT_EQ(Found<SubTaskORM>(db(), BeforeListSubTask(r, Context{}, Query())), (Rows{1}));
  ListSubTaskReq z;
  SetId(z.mutable_filter()->mutable_zoneid(), kA);
  SetId(z.mutable_filter()->mutable_nextversion(), kF);
  EXPECT_EQ(Found<SubTaskORM>(db(), BeforeListSubTask(z, Context{}, Query())), (Rows{2}));
}

TEST_F(TaskHooksOnMariaDB, Schedules) {
  ListTaskScheduleReq r;
  EXPECT_EQ(Found<TaskScheduleORM>(db(), BeforeListTaskSchedule(r, Context{}, Query())), (Rows{1, 2, 3}));
  r.mutable_filter();
  EXPECT_EQ(Found<TaskScheduleORM>(db(), BeforeListTaskSchedule(r, Context{}, Query())), (Rows{1, 3}));
  SetId(r.mutable_filter()->mutable_taskid(), kA);
  EXPECT_EQ(Found<TaskScheduleORM>(db(), BeforeListTaskSchedule(r, Context{}, Query())), (Rows{1}));
  // The type picks the other schedule of the same task: row 1 before, row 2 now.
  r.mutable_filter()->set_scheduletype(ScheduleTypeNormal);
  EXPECT_EQ(Found<TaskScheduleORM>(db(), BeforeListTaskSchedule(r, Context{}, Query())), (Rows{2}));
  ListTaskScheduleReq robot;
  // Row 3 alone has this robot. The type is left unset, so the row is found because it is also
  // immediate.
  SetId(robot.mutable_filter()->mutable_robotid(), kF);
  SetId(robot.mutable_filter()->mutable_customerid(), kZ);
  SetId(robot.mutable_filter()->mutable_nextversion(), kZ);
  EXPECT_EQ(Found<TaskScheduleORM>(db(), BeforeListTaskSchedule(robot, Context{}, Query())), (Rows{3}));
}

TEST_F(TaskHooksOnMariaDB, ReportsAndTraces) {
  auto found = [&](const ListTaskReportReq& r) {
    return Found<TaskReportORM>(db(), BeforeListTaskReport(r, Context{}, Query()));
  };
  ListTaskReportReq r;
  SetTime(r.mutable_filter()->mutable_start_time(), kT + 100);
  EXPECT_EQ(found(r), (Rows{1, 2, 3}));
  // Both bounds exclusive: the runs starting at them are not listed.
  SetTime(r.mutable_filter()->mutable_finish_time(), kT + 300);
  EXPECT_EQ(found(r), (Rows{2}));
  // One microsecond before kT + 100: row 1 now lies strictly inside the range, while row 3 still
  // sits on the upper bound.
  SetTime(r.mutable_filter()->mutable_start_time(), kT + 99, 999'999'000);
  EXPECT_EQ(found(r), (Rows{1, 2}));
  ListTaskReportReq devices;
  devices.mutable_filter()->mutable_device_ids();
  EXPECT_EQ(found(devices), (Rows{1, 2, 3}));
  AddIds(devices.mutable_filter()->mutable_device_ids(), {RowKey(11), RowKey(13)});
  EXPECT_EQ(found(devices), (Rows{1, 3}));
  SetId(devices.mutable_filter()->mutable_customer_id(), kA);
  EXPECT_EQ(found(devices), (Rows{1}));
  // Device 12 belongs to row 2, which the list of 11 and 13 leaves out; the conditions are joined
  // with AND, so nothing remains.
  SetId(devices.mutable_filter()->mutable_device_id(), RowKey(12));
  EXPECT_EQ(found(devices), Rows{});

  ListSubTaskReportReq sub;
  SetId(sub.mutable_filter()->mutable_task_report_id(), kA);
  EXPECT_EQ(Found<SubTaskReportORM>(db(), BeforeListSubTaskReport(sub, Context{}, Query())), (Rows{1, 2}));
  SetId(sub.mutable_filter()->mutable_sub_task_id(), RowKey(2));
  EXPECT_EQ(Found<SubTaskReportORM>(db(), BeforeListSubTaskReport(sub, Context{}, Query())), (Rows{2}));

  ListSubTaskTraceReq trace;
  SetTime(trace.mutable_filter()->mutable_timestamp(), kT + 100);
  EXPECT_EQ(Traces(trace), (Rows{1, 2, 3}));
  SetId(trace.mutable_filter()->mutable_sub_task_report_id(), kA);
  EXPECT_EQ(Traces(trace), (Rows{1, 2}));
}

TEST_F(TaskHooksOnMariaDB, DailyReports) {
  ListDailyReportReq r;
  SetTime(r.mutable_filter()->mutable_start_time(), kT + 100);
  SetTime(r.mutable_filter()->mutable_finish_time(), kT + 300);
  EXPECT_EQ(Found<DailyReportORM>(db(), BeforeListDailyReport(r, Context{}, Query())), (Rows{2}));
  // The finish bound tests the start too: period 2 ends after it and is listed.
  SetTime(r.mutable_filter()->mutable_finish_time(), kT + 201);
  SetId(r.mutable_filter()->mutable_customer_id(), kA);
  EXPECT_EQ(Found<DailyReportORM>(db(), BeforeListDailyReport(r, Context{}, Query())), (Rows{2}));
  // The lower bound moves below period 1, which enters; period 3 is kept out by its customer as
  // well as by its start.
  SetTime(r.mutable_filter()->mutable_start_time(), kT);
  EXPECT_EQ(Found<DailyReportORM>(db(), BeforeListDailyReport(r, Context{}, Query())), (Rows{1, 2}));

  ListRobotDailyReportReq robot;
  SetId(robot.mutable_filter()->mutable_robot_id(), kF);
  EXPECT_EQ(Found<RobotDailyReportORM>(db(), BeforeListRobotDailyReport(robot, Context{}, Query())), (Rows{1, 3}));
  // Rows 1 and 3 have robot kF, rows 1 and 2 have report kA; row 1 has both.
  SetId(robot.mutable_filter()->mutable_daily_report_id(), kA);
  EXPECT_EQ(Found<RobotDailyReportORM>(db(), BeforeListRobotDailyReport(robot, Context{}, Query())), (Rows{1}));
}

}  // namespace
}  // namespace manage_task_map
