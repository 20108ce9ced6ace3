// The generated models of the task records through the shared checks:
// conversions against the reflection oracle (durations saturating, the
// work list never stored), tables and rows on MariaDB (the trace's key
// counted up by the database).
#include <gtest/gtest.h>

#include "cloud/operate_daily_report.orm.h"
#include "cloud/operate_sub_task.orm.h"
#include "cloud/operate_task.orm.h"
#include "cloud/operate_task_report.orm.h"
#include "cloud/operate_task_schedule.orm.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/checks.h"

namespace manage_task_map {
namespace {

#define TALLOWIN_TASK_RECORDS(X) \
  X(Task) X(SubTaskRelation) X(SubTask) X(TaskSchedule) X(TaskReport) X(SubTaskReport) X(SubTaskTrace) X(DailyReport) \
  X(RobotDailyReport)

TEST(TaskModels, ConversionsAgreeWithTheOracle) {
  uint64_t seed = 500;
#define X(R) tallowin::testing::CheckConversions<R, R##ORM>(200, ++seed);
  TALLOWIN_TASK_RECORDS(X)
#undef X
  // The work list travels on the wire only.
  SubTask s;
  s.add_work_list(wc_clean_task::CompartmentWorkType(1));
  s.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(1));
  s.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(13));
  SubTaskORM row;
  ASSERT_FALSE(ToORM(tallowin::orm::Context{}, s, &row));
  EXPECT_EQ(row.ToiletWorkList, std::string("\x0a\x02\x01\x0d", 4));
  SubTask back;
  ASSERT_FALSE(row.ToPB(tallowin::orm::Context{}, &back));
  EXPECT_EQ(back.work_list_size(), 0);
  EXPECT_EQ(back.toilet_work_list().work_list_size(), 2);
}

TEST(TaskModels, TablesAndRowsOnMariaDB) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  uint64_t seed = 600;
#define X(R) tallowin::testing::CheckRoundTrip<R, R##ORM>(t.db(), 15, ++seed);
  TALLOWIN_TASK_RECORDS(X)
#undef X
  std::vector<SubTaskTraceORM> traces(3);
  ASSERT_FALSE(t.db().CreateInBatches(std::span(traces), 10));
  EXPECT_GT(traces[0].Id, 0);
  EXPECT_EQ(traces[2].Id, traces[0].Id + 2);
}

}  // namespace
}  // namespace manage_task_map
