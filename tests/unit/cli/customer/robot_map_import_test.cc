// The robot database side of the map import on the tests' MariaDB: the
// settings and secret, work_map created or extended, the present row of a
// map, and the wait for a database that is not there.
#include "cli/customer/robot_map_import.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "robot-libs/configure/deployment.h"
#include "tests/support/mariadb.h"
#include "tests/support/pki.h"
#include "tests/support/s3_servers.h"

namespace tallowin::cli::customer {
namespace {

using orm::Value;
using testing::s3::RandomHex;
using testing::s3::WriteAll;

// Two rows of the older table share this identifier, one deleted and one present, so a lookup has
// to choose between them.
const char kMapA[] = "a0000000-0000-4000-8000-00000000000a";
const char kMapB[] = "b0000000-0000-4000-8000-00000000000b";
const char kMapC[] = "c0000000-0000-4000-8000-00000000000c";

// A robot account of its own on the test database, reached through the
// deployment settings and the secrets file.
class RobotDb : public ::testing::Test {
 protected:
  // The random suffix keeps accounts of different runs on one server apart. The account has to
  // exist before a test connects with the settings written at the end.
  void SetUp() override {
    ASSERT_TRUE(admin_.ok());
    user_ = "robot_" + RandomHex(8);
    password_ = "pw-" + RandomHex(16);
    ASSERT_FALSE(admin_.AddAccount(user_, password_));
    dir_ = testing::MakeTempDir("robotdb");
    UseSettings(testing::MariaDBSocket(), password_);
  }
  // The variable and the loaded settings are both process-wide. Without clearing them a later test
  // could still see this test's files.
  void TearDown() override {
    ::unsetenv("TALLOWIN_CLI_DEPLOYMENT");
    configure::ResetForTesting();
  }
  // The password goes into its own file, set to mode 0600 because one that others may read is
  // refused. The reset comes last, after the files and the variable are in place, so that the next
  // read finds the new values.
  void UseSettings(const std::string& socket, const std::string& password) {
    WriteAll(dir_ + "/secrets.yaml", "robot_db:\n  password: \"" + password + "\"\n");
    ::chmod((dir_ + "/secrets.yaml").c_str(), 0600);
    WriteAll(dir_ + "/deployment.yaml", "secrets_file: " + dir_ + "/secrets.yaml\nrobot_db:\n  unix_socket: " + socket +
                                            "\n  database: " + admin_.name() + "\n  user: " + user_ + "\n");
    ::setenv("TALLOWIN_CLI_DEPLOYMENT", (dir_ + "/deployment.yaml").c_str(), 1);
    configure::ResetForTesting();
  }
  // The order is that of the table, which lets a test see where columns were placed. A failed
  // query gives an empty list, and the comparison in the test then fails.
  std::vector<std::string> Columns() {
    auto rows = admin_.db().Query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
        "'work_map' ORDER BY ORDINAL_POSITION");
    std::vector<std::string> out;
    if (rows) {
      for (const auto& r : *rows) out.push_back(r[0].text());
    }
    return out;
  }
  // The statistics view has one row for each column of an index, hence the DISTINCT. The expected
  // order puts PRIMARY last because the server's sorting ignores case; by byte value the capital
  // would come first.
  std::vector<std::string> Indexes() {
    auto rows = admin_.db().Query(
        "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'work_map' ORDER BY INDEX_NAME");
    std::vector<std::string> out;
    if (rows) {
      for (const auto& r : *rows) out.push_back(r[0].text());
    }
    return out;
  }

  // This connection belongs to the test database's own account, not the robot's, so tables can be
  // prepared and inspected independently of the code under test.
  testing::TestDatabase admin_;
  std::string user_, password_, dir_;
};

TEST_F(RobotDb, TheSettingsHaveTheRobotsDefaults) {
  // The robot_db block is dropped and only the secrets file is named, so every value checked below
  // except the password is a default.
  WriteAll(dir_ + "/deployment.yaml", "secrets_file: " + dir_ + "/secrets.yaml\n");
  configure::ResetForTesting();
  auto c = RobotDbConfig();
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->host, "127.0.0.1");
  EXPECT_EQ(c->port, 3306u);
  EXPECT_EQ(c->unix_socket, "");
  EXPECT_EQ(c->database, "ROBOT");
  EXPECT_EQ(c->user, "robot");
  EXPECT_EQ(c->password, password_);
  EXPECT_EQ(c->charset, "utf8");
  EXPECT_TRUE(c->local_time);
  EXPECT_EQ(c->max_idle, 10);
  EXPECT_EQ(c->max_open, 20);
  EXPECT_EQ(c->table_options, "ENGINE=InnoDB DEFAULT CHARSET=utf8");

  ::chmod((dir_ + "/secrets.yaml").c_str(), 0644);  // a password others may read is refused
  // The settings were already loaded with the stricter mode, so they are reset to make the
  // permission check run again.
  configure::ResetForTesting();
  EXPECT_FALSE(RobotDbConfig().ok());
}

// The table does not exist yet, so the migration has to create it whole.
TEST_F(RobotDb, WorkMapIsCreatedWithItsColumnsAndIndexes) {
  // A database never opened is an error, not the end of the process.
  EXPECT_EQ(SetupMigrate(nullptr).message(), "ErrorCode: 101300006, should call models.setup firstly");
  auto db = customer::Setup(false);
  ASSERT_TRUE(db.ok()) << db.error().message();
  // The migration returns an error object that is false on success.
  ASSERT_FALSE(SetupMigrate(db->get()));
  EXPECT_EQ(Columns(),
            (std::vector<std::string>{"created_on",  "modified_on", "deleted_on",    "deleted",       "id",
                                      "uuid",        "robot_id",    "name",          "building",      "floor",
                                      "user_id",     "zones",       "original_addr", "pbstream_addr", "inuse_addr",
                                      "thumbnail",   "import_pkg",  "resolution",    "origin",        "occupied_thresh",
                                      "free_thresh", "rotation",    "edit_layouts",  "segmentation",  "pre_map_id"}));
  EXPECT_EQ(Indexes(), (std::vector<std::string>{"idx_modified", "idx_uuid", "PRIMARY"}));
  // The JSON columns and the deleted mark are left out of the insert, so what is read back for
  // them comes from the table's defaults.
  ASSERT_FALSE(
      admin_.db().Exec("INSERT INTO work_map (uuid, robot_id, original_addr, pbstream_addr, inuse_addr, "
                       "resolution, origin, occupied_thresh, free_thresh, pre_map_id) VALUES "
                       "(?, 'r', 'o', 'p', 'i', 0.05, '[1,2,0]', 0.65, 0.2, '')",
                       {Value(kMapA)}));
  // The result has two levels: an error if the query fails, and an empty optional if no present
  // row matches.
  auto row = GetMapById(**db, *UUID::Parse(kMapA));
  ASSERT_TRUE(row.ok()) << row.error().message();
  ASSERT_TRUE(row->has_value());
  EXPECT_EQ((*row)->zones, "[]");  // the column defaults
  EXPECT_EQ((*row)->edit_layouts, "[]");
  EXPECT_EQ((*row)->segmentation, "{}");
  EXPECT_EQ((*row)->deleted, 0);
  // The comparison is exact. A value kept in single precision would come back as about
  // 0.0500000007 and fail.
  EXPECT_EQ((*row)->resolution, 0.05);
}

// The older table has five of the columns and already holds rows when it is migrated, so the
// additions must be possible on a filled table.
TEST_F(RobotDb, AnOlderTableIsExtendedAndOnlyPresentRowsAreFound) {
  ASSERT_FALSE(admin_.db().Exec(
      "CREATE TABLE work_map (id int AUTO_INCREMENT PRIMARY KEY, deleted bigint NULL, uuid varchar(36), "
      "name varchar(255), zones json)"));
  // The deleted row for the first map is inserted before the present one, so a lookup that took
  // the first match by id would return "gone". The repeated uuid also means that the index added
  // on that column cannot be a unique one.
  struct Row {
    const char* uuid;
    Value deleted;
    const char* name;
  } rows[] = {{kMapA, Value(int64_t{1}), "gone"},
              {kMapA, Value(int64_t{0}), "present"},
              {kMapB, Value(), "never marked"},
              {kMapC, Value(int64_t{1}), "deleted"}};
  for (const auto& r : rows) {
    ASSERT_FALSE(admin_.db().Exec("INSERT INTO work_map (uuid, deleted, name, zones) VALUES (?, ?, ?, NULL)",
                                  {Value(r.uuid), r.deleted, Value(r.name)}));
  }
  auto db = customer::Setup(false);
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_FALSE(SetupMigrate(db->get()));
  // Five columns were there and twenty are added.
  EXPECT_EQ(Columns().size(), 25u);
  EXPECT_EQ(Columns()[0], "id");  // existing columns stay as they were
  EXPECT_EQ(Indexes(), (std::vector<std::string>{"idx_modified", "idx_uuid", "PRIMARY"}));

  auto a = GetMapById(**db, *UUID::Parse(kMapA));
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ((*a)->name, "present");
  EXPECT_EQ((*a)->zones, "");  // NULL
  auto b = GetMapById(**db, *UUID::Parse(kMapB));
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(b->has_value());
  // A NULL mark counts as present. In SQL NULL = 0 is not true, so a filter on zero alone would
  // lose this row.
  EXPECT_EQ((*b)->name, "never marked");
  auto c = GetMapById(**db, *UUID::Parse(kMapC));
  ASSERT_TRUE(c.ok());
  // A map with nothing but deleted rows is an empty answer and not an error.
  EXPECT_FALSE(c->has_value());
  // The text typed in upper case names the same row.
  auto upper = GetMapById(**db, *UUID::Parse("B0000000-0000-4000-8000-00000000000B"));
  ASSERT_TRUE(upper.ok());
  EXPECT_TRUE(upper->has_value());
}

TEST_F(RobotDb, AWrongPasswordIsNeverQuoted) {
  // The wrong password contains the right one, so a single search of the message covers both.
  UseSettings(testing::MariaDBSocket(), "not-" + password_);
  auto db = customer::Setup(false);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message().find(password_), std::string::npos) << db.error().message();
  // The account name does stay in the message, so the failure can still be traced to a setting.
  EXPECT_NE(db.error().message().find(user_), std::string::npos) << db.error().message();
}

TEST_F(RobotDb, WaitingStopsOnSigterm) {
  // No server listens on this path, so connecting keeps failing and the call stays in its waiting
  // loop.
  UseSettings(dir_ + "/no-such.sock", password_);
  // The starting text differs from the expected one, so a thread that never stored its result
  // would be noticed.
  Result<std::unique_ptr<database::DB>> result = Error("not run");
  std::thread waiter([&] { result = customer::Setup(true); });
  // The waiter holds the signal back and takes it in its pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::pthread_kill(waiter.native_handle(), SIGTERM);
  // The thread writes the result through a reference, so it may be read only after the join. The
  // signal was sent to that thread alone; if the wait did not end on it, the join would block.
  waiter.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "stopped while waiting for the robot database");
}

}  // namespace
}  // namespace tallowin::cli::customer
