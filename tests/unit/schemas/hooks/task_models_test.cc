// The generated models of the task records: their tables as the record
// files' documentation gives them, conversions against the reflection
// oracle and at the documented edges (durations saturating, the work list
// never stored, a failing field stopping the conversion), tables and rows
// on MariaDB (the trace's key counted up by the database).
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

#include "cloud/operate_daily_report.orm.h"
#include "cloud/operate_sub_task.orm.h"
#include "cloud/operate_task.orm.h"
#include "cloud/operate_task_report.orm.h"
#include "cloud/operate_task_schedule.orm.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/checks.h"

namespace manage_task_map {
namespace {

using tallowin::Error;
using tallowin::orm::Context;

// clang-format off
#define TALLOWIN_TASK_RECORDS(X) \
  X(Task)                        \
  X(SubTaskRelation)             \
  X(SubTask)                     \
  X(TaskSchedule)                \
  X(TaskReport)                  \
  X(SubTaskReport)               \
  X(SubTaskTrace)                \
  X(DailyReport)                 \
  X(RobotDailyReport)
// clang-format on

const std::string kKey = "type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey";

// An entry gives the model's table, its expected name and one string per column: member, column
// name, type and tag text, sorted by member name. A changed field in a record needs its string
// here and, if the number of columns changes, the total below.
TEST(TaskModels, TablesAsDocumented) {
  const tallowin::testing::DocumentedTable tables[] = {
      {TaskORM::Table(),
       "tasks",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "Id id UUID " + kKey, "MapId map_id UUID",
        "Name name string", "NextVersion next_version UUID", "ObservationPoint observation_point bytes type:tinyblob",
        "Type type int32", "WcCleanTaskType wc_clean_task_type int32"}},
      {SubTaskRelationORM::Table(),
       "sub_task_relations",
       {"DeletedAt deleted_at time", "Id id UUID " + kKey, "Order order int32",
        "SubTaskId sub_task_id UUID type:binary(16);index:idx_sub_task_id",
        "TaskId task_id UUID type:binary(16);index:idx_task_id"}},
      {SubTaskORM::Table(),
       "sub_tasks",
       {"CompartmentId compartment_id UUID", "CreatedAt created_at time", "Desc desc string", "Id id UUID " + kKey,
        "NextVersion next_version UUID", "SegID seg_id UUID", "SegSetId seg_set_id UUID",
        "StaySeconds stay_seconds int32", "ToiletWorkList toilet_work_list bytes type:blob", "Type type int32",
        "WcCleanSubTaskType wc_clean_sub_task_type int32", "ZoneID zone_id UUID"}},
      {TaskScheduleORM::Table(),
       "task_schedules",
       {"CreatedAt created_at time", "CronInterval cron_interval int64", "CronTime cron_time int64",
        "CustomerId customer_id UUID", "CycleTimes cycle_times int64", "Id id UUID " + kKey,
        "IsDisabled is_disabled int32", "Name name string", "NextVersion next_version UUID", "RobotId robot_id UUID",
        "RunDura run_dura duration", "RunType run_type int32", "ScheduleType schedule_type int32",
        "TaskId task_id UUID"}},
      {TaskReportORM::Table(),
       "task_reports",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "DeletedAt deleted_at time",
        "DeviceId device_id UUID", "ExecutionTime execution_time duration", "FailMessage fail_message string",
        "FinishTime finish_time time", "Id id UUID " + kKey, "StartTime start_time time", "Status status int32",
        "TaskScheduleId task_schedule_id UUID", "Type type int32"}},
      {SubTaskReportORM::Table(),
       "sub_task_reports",
       {"CleanArea clean_area float32", "CoverPoints cover_points bytes type:blob", "CreatedAt created_at time",
        "DeletedAt deleted_at time", "Desc desc string", "ExecutionTime execution_time duration",
        "FailMessage fail_message string", "FinishTime finish_time time", "Id id UUID " + kKey,
        "PowerCost power_cost int64", "StartTime start_time time", "Status status int32", "SubTaskId sub_task_id UUID",
        "TaskReportId task_report_id UUID", "Type type int32", "WaterCost water_cost int64"}},
      {SubTaskTraceORM::Table(),
       "sub_task_traces",
       {"Id id int64 primaryKey;autoIncrement", "Pose pose bytes type:tinyblob",
        "SubTaskReportId sub_task_report_id UUID", "Timestamp timestamp time"}},
      {DailyReportORM::Table(),
       "daily_reports",
       {"CleanArea clean_area float32", "CleanDuration clean_duration int64", "CleanTimes clean_times int64",
        "CustomerId customer_id UUID", "FinishTime finish_time time", "Id id UUID " + kKey, "StartTime start_time time",
        "SubTaskMaps sub_task_maps bytes type:blob"}},
      {RobotDailyReportORM::Table(),
       "robot_daily_reports",
       {"DailyReportId daily_report_id UUID", "Id id UUID " + kKey, "PowerCost power_cost int64",
        "RobotId robot_id UUID", "RobotName robot_name string", "SelfCleanDuration self_clean_duration int64",
        "SupplyDuration supply_duration int64", "WaterCost water_cost int64"}},
  };
  // 88 is the number of columns over the nine tables: 9 + 5 + 12 + 14 + 12 + 16 + 4 + 8 + 8.
  EXPECT_EQ(tallowin::testing::ExpectDocumentedTables(tables), 88u);
  EXPECT_EQ(SubTaskTraceORM::TableName(), "sub_task_traces");
  EXPECT_EQ(DailyReportORM::TableName(), "daily_reports");
}

TEST(TaskModels, ConversionsAgreeWithTheOracle) {
  uint64_t seed = 500;
// One check per record with a seed of its own, 501 for Task up to 509 for RobotDailyReport. The
// seed follows the place in the list, so a record put in the middle shifts the seeds of those
// after it.
#define X(R) tallowin::testing::CheckConversions<R, R##ORM>(200, ++seed);
  TALLOWIN_TASK_RECORDS(X)
#undef X
  // The work list travels on the wire only.
  SubTask s;
  // Two lists are filled: the one directly in the sub-task, which has no column, and the one
  // inside toilet_work_list, which is stored encoded.
  s.add_work_list(wc_clean_task::CompartmentWorkType(1));
  s.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(1));
  s.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(13));
  SubTaskORM row;
  // An Error reads as true when something failed, so ASSERT_FALSE means success.
  ASSERT_FALSE(ToORM(tallowin::orm::Context{}, s, &row));
  // Protobuf wire form: 0x0a is field 1 with a length, 0x02 says that two bytes follow, then come
  // the packed numbers 1 and 13.
  EXPECT_EQ(row.ToiletWorkList, std::string("\x0a\x02\x01\x0d", 4));
  SubTask back;
  ASSERT_FALSE(row.ToPB(tallowin::orm::Context{}, &back));
  // The sub-task's own list is lost on the way through the model; the nested one keeps both
  // entries.
  EXPECT_EQ(back.work_list_size(), 0);
  EXPECT_EQ(back.toilet_work_list().work_list_size(), 2);
}

// The three durations of the records: seconds x 10^9 + nanos, saturating by
// the sign of the seconds; back, both parts truncated toward zero.
TEST(TaskModels, DurationsSaturateAndComeBackTruncated) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds;
    int32_t nanos;
    // What the model must hold in nanoseconds, then the parts read back from it. 9'223'372'037 s
    // is past the largest int64 of nanoseconds, 9'223'372'036'854'775'807, so that maximum is
    // stored and comes back as 9'223'372'036 s and 854'775'807 ns.
    int64_t stored, back_seconds;
    int32_t back_nanos;
  } cases[] = {
      {1, 500'000'000, 1'500'000'000, 1, 500'000'000},
      {-1, -500'000'000, -1'500'000'000, -1, -500'000'000},
      {0, -250, -250, 0, -250},
      {9'223'372'037, 0, kMax, 9'223'372'036, 854'775'807},
      {-9'223'372'037, 0, kMin, -9'223'372'036, -854'775'808},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + "s " + std::to_string(c.nanos) + "ns");
    google::protobuf::Duration d;
    d.set_seconds(c.seconds);
    d.set_nanos(c.nanos);
    // One duration field of R, `field` its mutable accessor and `column`
    // the model's member: stored, then read back.
    auto check = [&]<typename R, typename M>(google::protobuf::Duration* (R::*field)(),
                                             std::optional<std::chrono::nanoseconds> M::*column) {
      // R and M are deduced from the two member pointers, so the same steps serve three pairs of
      // record and model.
      R rec;
      *(rec.*field)() = d;
      M row;
      ASSERT_FALSE(ToORM(Context{}, rec, &row));
      EXPECT_EQ((row.*column)->count(), c.stored);
      R back;
      ASSERT_FALSE(row.ToPB(Context{}, &back));
      EXPECT_EQ((back.*field)()->seconds(), c.back_seconds);
      EXPECT_EQ((back.*field)()->nanos(), c.back_nanos);
    };
    check(&TaskSchedule::mutable_rundura, &TaskScheduleORM::RunDura);
    check(&TaskReport::mutable_execution_time, &TaskReportORM::ExecutionTime);
    check(&SubTaskReport::mutable_execution_time, &SubTaskReportORM::ExecutionTime);
  }
  // Absent durations and times stay absent both ways.
  TaskScheduleORM row;
  // The record is empty, so the optionals must be empty and not zero; a zero duration would come
  // back as a present field.
  ASSERT_FALSE(ToORM(Context{}, TaskSchedule(), &row));
  EXPECT_FALSE(row.RunDura || row.CreatedAt);
  TaskSchedule back;
  ASSERT_FALSE(row.ToPB(Context{}, &back));
  EXPECT_FALSE(back.has_rundura() || back.has_createdat());
}

TEST(TaskModels, AFailingFieldStopsTheConversion) {
  // An identifier of 15 bytes: the fields before it are in the model, the
  // later ones are not.
  TaskReport r;
  r.mutable_id()->set_uuid(std::string(16, '\x01'));
  r.mutable_created_at()->set_seconds(100);
  r.mutable_deleted_at()->set_seconds(200);
  r.mutable_customer_id()->set_uuid(std::string(16, '\x02'));
  // The conversion has taken id, created_at, deleted_at and customer_id by the time it meets this
  // field; start_time and status come later. A failed conversion leaves the model partly filled,
  // so the error has to be checked before the row is used.
  r.mutable_task_schedule_id()->set_uuid(std::string(15, '\x03'));
  r.mutable_start_time()->set_seconds(300);
  r.set_status(TaskReportStatusDone);
  TaskReportORM rr;
  Error e = ToORM(Context{}, r, &rr);
  EXPECT_EQ(e.message(), "invalid UUID (got 15 bytes)");
  EXPECT_EQ(rr.Id.Raw(), std::string(16, '\x01'));
  EXPECT_EQ(rr.CreatedAt->seconds, 100);
  EXPECT_EQ(rr.DeletedAt->seconds, 200);
  EXPECT_EQ(rr.CustomerId.Raw(), std::string(16, '\x02'));
  // The refused field keeps its nil value, and status stays 0 though the record has
  // TaskReportStatusDone.
  EXPECT_TRUE(rr.TaskScheduleId.IsNil());
  EXPECT_FALSE(rr.StartTime);
  EXPECT_EQ(rr.Status, 0);
  SubTask s;
  // One byte too many is refused like one too few; the message gives the length found.
  s.mutable_segsetid()->set_uuid(std::string(17, 'x'));
  SubTaskORM sr;
  EXPECT_EQ(ToORM(Context{}, s, &sr).message(), "invalid UUID (got 17 bytes)");

  // A column that does not decode: the fields after it stay unset.
  DailyReportORM dr;
  dr.StartTime = tallowin::orm::Time{100, 0};
  // Both bytes have the continuation bit set, so the first tag never ends and parsing fails.
  // StartTime is converted before this column, the three Clean values after it.
  dr.SubTaskMaps = "\xff\xff";
  dr.CleanArea = 2;
  dr.CleanDuration = 3;
  dr.CleanTimes = 4;
  DailyReport d;
  EXPECT_EQ(dr.ToPB(Context{}, &d).message(), "proto: cannot parse invalid wire-format data");
  EXPECT_EQ(d.start_time().seconds(), 100);
  EXPECT_EQ(d.clean_area(), 0);
  EXPECT_EQ(d.clean_duration(), 0);
  EXPECT_EQ(d.clean_times(), 0);
  TaskORM tr;
  tr.ObservationPoint = "\x09";  // a 64-bit field cut short
  Task t;
  EXPECT_TRUE(tr.ToPB(Context{}, &t));
}

TEST(TaskModels, AZoneNameThatIsNotUtf8IsRefusedNotStored) {
  DailyReport d;
  d.mutable_id()->set_uuid(std::string(16, '\x01'));
  d.mutable_start_time()->set_seconds(100);
  SubTaskMap* ok = d.mutable_sub_task_maps()->add_sub_task_map();
  // Valid UTF-8 beyond ASCII, three bytes for one character, is accepted; the failure below comes
  // from the second entry.
  ok->set_zone_name("\xe5\x8c\xba 1");
  SubTaskMap* bad = d.mutable_sub_task_maps()->add_sub_task_map();
  bad->mutable_zone_id()->set_uuid(std::string(16, '\x02'));
  // The byte 0xff occurs in no valid UTF-8 text.
  bad->set_zone_name("zone \xff");
  d.set_clean_area(2);
  DailyReportORM row;
  Error e = ToORM(Context{}, d, &row);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "proto: field manage_task_map.SubTaskMap.zone_name contains invalid UTF-8");
  EXPECT_EQ(row.Id.Raw(), std::string(16, '\x01'));
  EXPECT_EQ(row.StartTime->seconds, 100);
  // The column is written whole or not at all: the good first entry is not stored on its own.
  // CleanArea, converted later, stays 0.
  EXPECT_TRUE(row.SubTaskMaps.empty());
  EXPECT_EQ(row.CleanArea, 0);
  // What the runtime would have stored: a row that never reads back.
  row.SubTaskMaps = d.sub_task_maps().SerializeAsString();
  DailyReport back;
  EXPECT_EQ(row.ToPB(Context{}, &back).message(), "proto: cannot parse invalid wire-format data");
  // Mended, the record is stored and read back.
  bad->set_zone_name("zone \xe2\x9c\x93");
  // bad points into d, so the new name is in the record; the same row is used again and its
  // encoded column replaced.
  ASSERT_FALSE(ToORM(Context{}, d, &row));
  ASSERT_FALSE(row.ToPB(Context{}, &back));
  EXPECT_EQ(back.sub_task_maps().sub_task_map(1).zone_name(), "zone \xe2\x9c\x93");
}

TEST(TaskModels, ValuesKeptAsTheyAre) {
  // Absent identifiers are stored as zero and come back present.
  TaskORM tr;
  // Identifiers in the model have no absent state, so a missing one becomes 16 zero bytes and
  // comes back as a present field. Absence is lost here, unlike for times and durations.
  ASSERT_FALSE(ToORM(Context{}, Task(), &tr));
  Task t;
  ASSERT_FALSE(tr.ToPB(Context{}, &t));
  for (const utils::UUID* u : {&t.id(), &t.mapid(), &t.nextversion(), &t.customerid()}) {
    EXPECT_EQ(u->uuid(), std::string(16, '\0'));
  }
  EXPECT_TRUE(t.has_id() && t.has_mapid() && t.has_nextversion() && t.has_customerid());
  // No pose stored gives a pose of zeros.
  EXPECT_TRUE(t.has_observationpoint());
  // Size 0 means that no field of the pose is set, though the pose itself is present.
  EXPECT_EQ(t.observationpoint().ByteSizeLong(), 0u);

  // Enumeration numbers without a name are kept; the sub-task report's
  // status is named as the task report's.
  Task five;
  five.set_type(static_cast<TaskType>(5));
  ASSERT_FALSE(ToORM(Context{}, five, &tr));
  EXPECT_EQ(tr.Type, 5);
  ASSERT_FALSE(tr.ToPB(Context{}, &t));
  EXPECT_EQ(t.type(), 5);
  // No name exists for 5, so the text form prints the number.
  EXPECT_NE(t.ShortDebugString().find("Type: 5"), std::string::npos) << t.ShortDebugString();
  SubTaskReportORM ur;
  // 3 is the number of TaskReportStatusDone, which the text form shows by name; 9 below has no
  // name and is kept as a number.
  ur.Status = 3;
  SubTaskReport u;
  ASSERT_FALSE(ur.ToPB(Context{}, &u));
  EXPECT_NE(u.ShortDebugString().find("status: TaskReportStatusDone"), std::string::npos);
  ur.Status = 9;
  ASSERT_FALSE(ur.ToPB(Context{}, &u));
  EXPECT_EQ(u.status(), 9);

  // The trace's number is copied both ways.
  SubTaskTrace trace;
  trace.set_id(42);
  SubTaskTraceORM trace_row;
  ASSERT_FALSE(ToORM(Context{}, trace, &trace_row));
  EXPECT_EQ(trace_row.Id, 42);
  ASSERT_FALSE(trace_row.ToPB(Context{}, &trace));
  EXPECT_EQ(trace.id(), 42);

  // Identifiers inside an encoded column are encoded as they are.
  DailyReport d;
  auto* first = d.mutable_sub_task_maps()->add_sub_task_map();
  // Fifteen bytes are refused in an identifier column of its own. Inside sub_task_maps the message
  // is encoded as a whole and the length of its identifiers is not checked.
  first->mutable_zone_id()->set_uuid(std::string(15, 'z'));
  first->set_zone_name("first");
  d.mutable_sub_task_maps()->add_sub_task_map()->mutable_sub_task_report_id()->set_uuid(std::string(16, 'r'));
  DailyReportORM dr;
  ASSERT_FALSE(ToORM(Context{}, d, &dr));
  DailyReport back;
  ASSERT_FALSE(dr.ToPB(Context{}, &back));
  // Compares field by field, so the identifier of 15 bytes must come back unchanged too.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back.sub_task_maps(), d.sub_task_maps()));
}

TEST(TaskModels, TablesAndRowsOnMariaDB) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  uint64_t seed = 600;
// Seeds 601 to 609, apart from those of the conversion test. The round trips also leave in place
// the tables that the insert and the schema queries below need.
#define X(R) tallowin::testing::CheckRoundTrip<R, R##ORM>(t.db(), 15, ++seed);
  TALLOWIN_TASK_RECORDS(X)
#undef X
  std::vector<SubTaskTraceORM> traces(3);
  ASSERT_FALSE(t.db().CreateInBatches(std::span(traces), 10));
  EXPECT_GT(traces[0].Id, 0);
  // The three rows get consecutive keys in the order of the span; the trace numbering in the hook
  // tests rests on the same rule.
  EXPECT_EQ(traces[2].Id, traces[0].Id + 2);
  // Keys and named indexes as the server holds them.
  auto keys = t.db().Query(
      "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, ' ', COLUMN_TYPE, ' ', EXTRA) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_KEY = 'PRI' AND TABLE_NAME IN ('sub_task_relations', "
      "'sub_task_traces') ORDER BY BINARY TABLE_NAME");
  ASSERT_TRUE(keys) << keys.error().message();
  std::vector<std::string> k;
  // A result row holds one text, joined by CONCAT.
  for (const auto& r : *keys) k.push_back(r[0].text());
  // EXTRA is empty for the UUID key, so its text ends with the blank that CONCAT puts before it.
  EXPECT_EQ(k, (std::vector<std::string>{"sub_task_relations.id binary(16) ",
                                         "sub_task_traces.id bigint(20) auto_increment"}));
  // These are the two indexes that the column tags name, both on the links. An index tag added to
  // another column would add a line here.
  EXPECT_EQ(tallowin::testing::NamedIndexes(t.db()),
            (std::vector<std::string>{"sub_task_relations.idx_sub_task_id(sub_task_id)",
                                      "sub_task_relations.idx_task_id(task_id)"}));
}

}  // namespace
}  // namespace manage_task_map
