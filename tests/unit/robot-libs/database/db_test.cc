// The database layer on the tests' MariaDB server.
#include "robot-libs/database/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "orm_test/kinds.orm.h"
#include "robot-libs/orm/ddl.h"
#include "tests/support/mariadb.h"

namespace tallowin::database {
namespace {

using orm::Value;
using testing::TestDatabase;

// A model written by hand, as a robot-side table would be.
struct WorkRow {
  // Tests fill rows by position, as in {0, 0, "a", "live", 1}, so the order of these fields must
  // not change without them. An ID of 0 leaves the key to the database.
  int32_t ID = 0;
  int64_t Deleted = 0;
  std::string UUID;
  std::string Name;
  double Resolution = 0;

  static const orm::Table& Table() {
    // Missing columns are added in the order of this array, which the migration test checks. Being
    // static, the array and the table are built once, on the first call.
    static const orm::Column kColumns[] = {
        orm::MakeColumn<&WorkRow::ID, orm::Kind::kInt32>("ID", "id", "primaryKey;autoIncrement"),
        orm::MakeColumn<&WorkRow::Deleted, orm::Kind::kInt64>("Deleted", "deleted", "not null;default:0"),
        orm::MakeColumn<&WorkRow::UUID, orm::Kind::kString>("UUID", "uuid", "type:varchar(36);index:idx_uuid"),
        orm::MakeColumn<&WorkRow::Name, orm::Kind::kString>("Name", "name", "type:varchar(255)"),
        orm::MakeColumn<&WorkRow::Resolution, orm::Kind::kDouble>("Resolution", "resolution", "not null"),
    };
    static const orm::Table kTable{"work_rows", kColumns};
    return kTable;
  }
};

// Column name, type, key, default and nullability from information_schema.
Rows ColumnsOf(DB& db, const std::string& table) {
  // Callers read the result by position: 0 name, 1 type, 2 key, 3 default, 4 nullability, 5 extra.
  // COALESCE turns a missing default into empty text, and DATABASE() keeps tables of the same name
  // in other databases out.
  Result<Rows> rows = db.Query(
      "SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY, COALESCE(COLUMN_DEFAULT, ''), IS_NULLABLE, EXTRA "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      {Value(table)});
  EXPECT_TRUE(rows) << rows.error().message();
  // A failed query is recorded above and gives an empty list, so callers check the size before
  // indexing.
  return rows ? *rows : Rows();
}

// Gives one "index:column" entry per indexed column; an index over two columns would give two
// entries, in the order of its columns.
std::vector<std::string> IndexesOf(DB& db, const std::string& table) {
  Result<Rows> rows = db.Query(
      "SELECT CONCAT(INDEX_NAME, ':', COLUMN_NAME) FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX",
      {Value(table)});
  EXPECT_TRUE(rows) << rows.error().message();
  std::vector<std::string> out;
  if (rows) {
    for (const auto& r : *rows) out.push_back(r[0].text());
  }
  return out;
}

// Fills the message with values that a lossy path would change, such as extreme integers,
// fractions and raw bytes, and converts it to a row. The argument makes the key, name, order and
// creation time differ between rows.
orm_test::KitchenORM FullKitchen(int i) {
  orm_test::Kitchen k;
  // 15 letters and one byte make the 16 bytes of the binary(16) key. The last byte is i itself, so
  // keys differ for i from 0 to 255, and for 0 the key ends in a NUL byte.
  k.mutable_id()->set_uuid(std::string(15, 'k') + static_cast<char>(i));
  k.set_name("kitchen " + std::to_string(i));
  k.set_order(-i);
  k.set_type(orm_test::BLUE);
  k.set_desc("desc \xe2\x9c\x93");
  k.set_count(-(int64_t{1} << 62));
  // Above INT32_MAX, so it survives only if the column and the binding treat it as unsigned or
  // wider.
  k.set_small(4'000'000'000u);
  // Above INT64_MAX, about 9.22e18, so a signed 64-bit step on the way would turn it negative.
  k.set_big(18'000'000'000'000'000'000ull);
  k.set_ratio(0.1f);
  k.set_precise(1.0 / 3.0);
  k.set_isopen(true);
  // The length is given because the first byte is NUL; without it the string would be empty.
  k.set_raw(std::string("\0\x01\xff", 3));
  k.mutable_createdat()->set_seconds(1700000000 + i);
  // A whole number of microseconds, 123456, so datetime(6) can hold it without loss and rows can
  // be compared for equality.
  k.mutable_createdat()->set_nanos(123456000);
  // In a protobuf Duration, seconds and nanos must not have opposite signs, so both are negative
  // here.
  k.mutable_rundura()->set_seconds(-5);
  k.mutable_rundura()->set_nanos(-7);
  k.mutable_ids()->add_uuids()->set_uuid(std::string(16, 'a'));
  k.mutable_start_point()->set_x(1.5);
  k.mutable_start_point()->set_yaw(-0.25);
  k.mutable_shape()->add_points()->set_y(3);
  k.mutable_zone_id()->set_uuid(std::string(16, 'z'));
  k.set_pbstreamaddr("maps/a.pbstream");
  k.set_haiclevel(9);
  k.set_disinfectantmgl(-3);
  k.set_vendorconf("{\"a\":1}");
  k.set_md5sum(~0ull);
  orm_test::KitchenORM row;
  EXPECT_FALSE(ToORM(orm::Context{}, k, &row));
  return row;
}

TEST(Database, CreatesTablesWithKeysDefaultsAndIndexes) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  // AutoMigrate returns an Error, which is true on failure; ASSERT_FALSE here and below therefore
  // means that the call has to succeed.
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::KitchenORM::Table()));
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::TraceORM::Table()));
  Rows cols = ColumnsOf(t.db(), "kitchens");
  // Has to hold before the loop, which uses the same index for the table's columns and the
  // model's.
  ASSERT_EQ(cols.size(), orm_test::KitchenORM::Table().columns.size());
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i][0].text(), orm_test::KitchenORM::Table().columns[i].name);
  auto col = [&](const std::string& name) {
    for (const auto& c : cols) {
      if (c[0].text() == name) return c;
    }
    ADD_FAILURE() << "no column " << name;
    // Six empty values match the six selected columns, so the checks below can index up to 5 and
    // fail normally when a column is missing.
    return std::vector<Value>(6, Value(std::string()));
  };
  EXPECT_EQ(col("id")[1].text(), "binary(16)");
  EXPECT_EQ(col("id")[2].text(), "PRI");
  // uuid() gives 36 characters; without the four dashes, 32 hex digits are left, which unhex turns
  // into 16 bytes.
  EXPECT_EQ(col("id")[3].text(), "unhex(replace(uuid(),'-',''))");
  EXPECT_EQ(col("id")[4].text(), "NO");
  EXPECT_EQ(col("start_point")[1].text(), "tinyblob");
  EXPECT_EQ(col("raw")[1].text(), "longblob");
  EXPECT_EQ(col("created_at")[1].text(), "datetime(6)");
  EXPECT_EQ(col("order")[1].text(), "int(11)");
  EXPECT_EQ(col("vendor_conf")[1].text(), "text");
  EXPECT_EQ(col("zone_id")[2].text(), "MUL");
  // The expected order is the server's sorting of index names, which puts PRIMARY after the idx_
  // names.
  EXPECT_EQ(IndexesOf(t.db(), "kitchens"),
            (std::vector<std::string>{"idx_link:link_id", "idx_zone_id:zone_id", "PRIMARY:id"}));
  Rows trace = ColumnsOf(t.db(), "traces");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0][1].text(), "bigint(20)");
  EXPECT_EQ(trace[0][5].text(), "auto_increment");
  // The key default gives a row inserted without a key 16 bytes of its own.
  ASSERT_FALSE(t.db().Exec("INSERT INTO kitchens (name) VALUES ('no key')"));
  // LENGTH counts bytes, and the comparison yields 1 if the key is not made of zero bytes alone.
  Result<Rows> ids = t.db().Query("SELECT LENGTH(id), id <> REPEAT(0x00, 16) FROM kitchens");
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  EXPECT_EQ((*ids)[0][0], Value(int64_t{16}));
  EXPECT_EQ((*ids)[0][1], Value(int64_t{1}));
}

TEST(Database, MigrationAddsMissingColumnsAndIndexesOnly) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  // Differs from the model on purpose: name is shorter than the model's varchar(255), extra is
  // unknown to it, and three columns are missing.
  ASSERT_FALSE(
      t.db().Exec("CREATE TABLE work_rows (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, name varchar(20), "
                  "extra int)"));
  ASSERT_FALSE(t.db().AutoMigrate(WorkRow::Table()));
  ASSERT_FALSE(t.db().AutoMigrate(WorkRow::Table()));  // a second run changes nothing
  Rows cols = ColumnsOf(t.db(), "work_rows");
  std::vector<std::string> names;
  for (const auto& c : cols) names.push_back(c[0].text() + " " + c[1].text());
  // The existing columns keep their type and place, so name stays varchar(20) and extra survives.
  // The new ones follow in model order: deleted, uuid, resolution.
  EXPECT_EQ(names, (std::vector<std::string>{"id int(11)", "name varchar(20)", "extra int(11)", "deleted bigint(20)",
                                             "uuid varchar(36)", "resolution double"}));
  EXPECT_EQ(IndexesOf(t.db(), "work_rows"), (std::vector<std::string>{"idx_uuid:uuid", "PRIMARY:id"}));
}

TEST(Database, RowsRoundTripExactly) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::KitchenORM::Table()));
  orm_test::KitchenORM row = FullKitchen(1);
  ASSERT_FALSE(t.db().Create(row));
  orm_test::KitchenORM empty;  // every column at its zero value, the times NULL
  // Gives the otherwise empty row a known key, so that it can be looked up again below. FromBytes
  // is dereferenced unchecked, which is fine for these 16 bytes.
  empty.Id = tallowin::UUID(*tallowin::UUID::FromBytes(std::string(16, 'e')));
  ASSERT_FALSE(t.db().Create(empty));
  orm::Query q;
  q.Where(orm::IdCondition("id = %s", row.Id.Raw()));
  Result<std::vector<orm_test::KitchenORM>> got = t.db().Find<orm_test::KitchenORM>(q);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  // Compares the whole row, so one changed bit in a float or a byte string fails the test.
  EXPECT_EQ((*got)[0], row);
  orm_test::Kitchen pb;
  ASSERT_FALSE((*got)[0].ToPB(orm::Context{}, &pb));
  EXPECT_EQ(pb.ratio(), 0.1f);
  EXPECT_EQ(pb.precise(), 1.0 / 3.0);
  EXPECT_EQ(pb.createdat().nanos(), 123456000);
  EXPECT_EQ(pb.rundura().nanos(), -7);
  Result<std::optional<orm_test::KitchenORM>> zero =
      t.db().First<orm_test::KitchenORM>(orm::Query().Where(orm::IdCondition("id = %s", empty.Id.Raw())));
  // There are two layers: the Result tells whether the query worked, the optional inside it
  // whether a row was found. Both have to be checked before the double dereference below.
  ASSERT_TRUE(zero && zero->has_value());
  EXPECT_EQ(**zero, empty);
}

TEST(Database, TimesKeepMicroseconds) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::TraceORM::Table()));
  orm_test::TraceORM row;
  row.Timestamp = orm::Time{-30610224000, 999'999'999};  // 1000-01-01, below a microsecond cut
  ASSERT_FALSE(t.db().Create(row));
  auto got = t.db().Find<orm_test::TraceORM>(orm::Query());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  // The last three digits are cut, not rounded: rounding 999'999'999 ns to microseconds would
  // carry into the next second.
  EXPECT_EQ((*got)[0].Timestamp, (orm::Time{-30610224000, 999'999'000}));
  orm_test::TraceORM far;
  // One second after 9999-12-31 23:59:59, the last second that DATETIME can hold.
  far.Timestamp = orm::Time{253402300800, 0};  // year 10000
  Error e = t.db().Create(far);
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("out of the range of DATETIME"), std::string::npos) << e.message();
}

TEST(Database, NullsScanAsZeroValues) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::KitchenORM::Table()));
  ASSERT_FALSE(t.db().Exec("INSERT INTO kitchens (id, zone_id, link_id, name) VALUES (?, ?, NULL, NULL)",
                           {Value::Blob(std::string(16, '1')), Value::Blob(std::string(16, '2'))}));
  ASSERT_FALSE(t.db().Exec("INSERT INTO kitchens (id) VALUES (?)", {Value::Blob(std::string(16, '3'))}));
  auto got = t.db().Find<orm_test::KitchenORM>(orm::Query());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  // The rows are read by position, so the one with key '1...' has to come back before the one with
  // '3...'. Its zone was set, while the second row left out every column except the key.
  EXPECT_EQ((*got)[0].ZoneId.Raw(), std::string(16, '2'));
  EXPECT_TRUE((*got)[1].ZoneId.IsNil());
  EXPECT_TRUE((*got)[1].LinkId.IsNil());
  // A NULL time is an empty optional, so it stays distinct from the epoch, unlike a NULL name,
  // which reads as empty text.
  EXPECT_FALSE((*got)[1].CreatedAt);
  EXPECT_EQ((*got)[1].Name, "");
}

TEST(Database, TooLongWritesFailAndNothingIsCut) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::KitchenORM::Table()));
  std::vector<orm_test::KitchenORM> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(FullKitchen(i));
  rows[3].StartPoint.assign(256, 'x');  // a tinyblob holds 255 bytes
  for (InsertMode mode : {InsertMode::kRowByRow, InsertMode::kMultiRow, InsertMode::kArray}) {
    // With batches of 2, the bad row 3 is in the second batch (rows 2 and 3), after rows 0 and 1
    // have gone out. The count of 0 below shows that the whole call is undone, not just the
    // failing batch.
    Error e = t.db().CreateInBatches(std::span(rows), 2, mode);
    ASSERT_TRUE(e) << static_cast<int>(mode);
    EXPECT_NE(e.message().find("Data too long for column 'start_point'"), std::string::npos) << e.message();
    Result<Rows> n = t.db().Query("SELECT COUNT(*) FROM kitchens");
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)[0][0], Value(int64_t{0})) << "rows of the failed insert were kept";
  }
  // The same keys can be inserted now because none of the failed attempts left a row behind.
  rows[3].StartPoint.assign(255, 'x');
  ASSERT_FALSE(t.db().CreateInBatches(std::span(rows), 2, InsertMode::kArray));
  auto got = t.db().Find<orm_test::KitchenORM>(orm::Query().Where(orm::IdCondition("id = %s", rows[3].Id.Raw())));
  ASSERT_TRUE(got && got->size() == 1);
  EXPECT_EQ((*got)[0].StartPoint, std::string(255, 'x'));
}

TEST(Database, InsertModesAgreeAndGiveBackKeys) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::KitchenORM::Table()));
  ASSERT_FALSE(t.db().AutoMigrate(orm_test::TraceORM::Table()));
  // Runs on across the three modes, so the 21 rows get the distinct keys 0 to 20 and never collide
  // in the shared table.
  int next = 0;
  for (InsertMode mode : {InsertMode::kRowByRow, InsertMode::kMultiRow, InsertMode::kArray}) {
    std::vector<orm_test::KitchenORM> rows;
    for (int i = 0; i < 7; ++i) rows.push_back(FullKitchen(next++));
    // With batches of 3, row 2 lies in the first batch and rows 4 and 5 in the second, so NULL and
    // empty values share a batch with filled ones.
    rows[2].CreatedAt.reset();
    rows[4].RunDura.reset();
    rows[5].Name.clear();
    ASSERT_FALSE(t.db().CreateInBatches(std::span(rows), 3, mode)) << static_cast<int>(mode);
    for (const auto& r : rows) {
      auto got = t.db().First<orm_test::KitchenORM>(orm::Query().Where(orm::IdCondition("id = %s", r.Id.Raw())));
      ASSERT_TRUE(got && got->has_value());
      EXPECT_EQ(**got, r) << static_cast<int>(mode);
    }
    std::vector<orm_test::TraceORM> traces(5);
    ASSERT_FALSE(t.db().CreateInBatches(std::span(traces), 2, mode));
    // The keys have to be consecutive even across the batches of 2, 2 and 1, and in the order of
    // the vector.
    for (size_t i = 1; i < traces.size(); ++i) EXPECT_EQ(traces[i].Id, traces[0].Id + static_cast<int64_t>(i));
    EXPECT_GT(traces[0].Id, 0);
  }
  orm_test::TraceORM one;
  ASSERT_FALSE(t.db().Create(one));
  // Three modes with 5 rows each used the keys 1 to 15, so 16 also shows that no mode skipped a
  // key.
  EXPECT_EQ(one.Id, 16);
  // Keys given and keys left to the database in one batch: both kinds come back.
  std::vector<orm_test::TraceORM> mixed(4);
  mixed[1].Id = 1000;
  mixed[3].Id = 2000;
  ASSERT_FALSE(t.db().CreateInBatches(std::span(mixed), 10, InsertMode::kArray));
  EXPECT_EQ(mixed[1].Id, 1000);
  EXPECT_EQ(mixed[3].Id, 2000);
  // Row 0 stands before row 3 in the vector, yet its key is above 2000: the counter has to be past
  // the given keys before the missing ones are drawn.
  EXPECT_GT(mixed[0].Id, 2000);
  EXPECT_EQ(mixed[2].Id, mixed[0].Id + 1);
  auto all =
      t.db().Find<orm_test::TraceORM>(orm::Query().Where("id IN ?", {orm::Arg::List({mixed[0].Id, mixed[2].Id})}));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
}

TEST(Database, ConditionsRunAsRendered) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(WorkRow::Table()));
  std::vector<WorkRow> rows = {{0, 0, "a", "live", 1}, {0, 1, "a", "deleted", 2}, {0, 0, "b", "other", 3}};
  ASSERT_FALSE(t.db().CreateInBatches(std::span(rows), 10));
  // Turned around: a refused insert becomes an empty Error and an accepted one becomes a message,
  // so the assertion passes only if the server rejects the NULL.
  ASSERT_FALSE(t.db().Exec("INSERT INTO work_rows (deleted, uuid, name, resolution) VALUES (NULL, 'a', 'null', 4)")
                   ? Error()
                   : Error("a NULL in a NOT NULL column was accepted"));
  // Drops the NOT NULL rule, so that the same insert succeeds next and gives the "is NULL"
  // condition a row to find.
  ASSERT_FALSE(t.db().Exec("ALTER TABLE work_rows MODIFY deleted bigint NULL DEFAULT 0"));
  ASSERT_FALSE(t.db().Exec("INSERT INTO work_rows (deleted, uuid, name, resolution) VALUES (NULL, 'a', 'null', 4)"));
  orm::Query q;
  // Each Where has to be put in parentheses before joining. AND binds tighter than OR, so without
  // them the row "other" (deleted 0, uuid b) would match as well.
  q.Where("deleted = ? OR deleted is NULL", {0}).Where("uuid = ?", {"a"});
  auto found = t.db().Find<WorkRow>(q);
  ASSERT_TRUE(found) << found.error().message();
  std::vector<std::string> names;
  for (const auto& r : *found) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"live", "null"}));
  auto first = t.db().First<WorkRow>(q);
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->Name, "live");
  auto none = t.db().First<WorkRow>(orm::Query().Where("uuid = ?", {"zzz"}));
  ASSERT_TRUE(none);
  // No match is not an error: the Result succeeds and its optional is empty.
  EXPECT_FALSE(none->has_value());
  // SQL has no empty "IN ()", so an empty list has to be rendered as something valid that matches
  // no row.
  auto empty_list = t.db().Find<WorkRow>(orm::Query().Where("uuid IN ?", {orm::Arg::List({})}));
  ASSERT_TRUE(empty_list) << empty_list.error().message();
  EXPECT_TRUE(empty_list->empty());
  auto list = t.db().Find<WorkRow>(orm::Query().Where("uuid IN ?", {orm::Arg::List({"a", "b"})}));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 4u);
}

TEST(Database, PasswordsStayOutOfErrors) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  // Accounts belong to the server and not to the database, so the name is derived from the
  // database's name and the account is dropped at the end.
  const std::string user = "u_" + t.name();
  ASSERT_FALSE(t.db().Exec("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY 'right-pw-81723'"));
  ASSERT_FALSE(t.db().Exec("GRANT ALL ON `" + t.name() + "`.* TO '" + user + "'@'localhost'"));
  Config c = t.config();
  c.user = user;
  c.password = "wrong-pw-55531";
  Result<std::unique_ptr<DB>> db = DB::Open(c);
  ASSERT_FALSE(db);
  // The server's reason has to get through while the password that was tried does not.
  EXPECT_NE(db.error().message().find("Access denied"), std::string::npos) << db.error().message();
  EXPECT_EQ(db.error().message().find("wrong-pw"), std::string::npos) << db.error().message();
  c.password = "right-pw-81723";
  Result<std::unique_ptr<DB>> ok = DB::Open(c);
  EXPECT_TRUE(ok) << ok.error().message();
  // Settings the connection API would cut at a NUL, however they were made:
  // each would log in as its prefix.
  using namespace std::string_literals;
  // Pairs each setting with a text that goes on after a NUL. The s suffix keeps the bytes behind
  // the NUL, which a plain literal would lose on conversion to std::string.
  const std::pair<std::string Config::*, std::string> cut[] = {
      {&Config::password, "right-pw-81723\0tail"s},
      {&Config::user, user + "\0other"s},
      {&Config::database, t.name() + "\0other"s},
      {&Config::unix_socket, c.unix_socket + "\0/elsewhere"s},
  };
  for (const auto& [member, text] : cut) {
    // Starts from the settings that just logged in, so the one changed member is the only reason
    // for a refusal.
    Config nul = c;
    nul.*member = text;
    Result<std::unique_ptr<DB>> refused = DB::Open(nul);
    ASSERT_FALSE(refused) << text;
    EXPECT_NE(refused.error().message().find("holds a NUL byte"), std::string::npos) << refused.error().message();
    EXPECT_EQ(refused.error().message().find("right-pw"), std::string::npos) << refused.error().message();
  }
  EXPECT_FALSE(t.db().Exec("DROP USER '" + user + "'@'localhost'"));
}

TEST(Database, SessionsRunStrictAndPoolLimitsHold) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  Result<Rows> mode = t.db().Query("SELECT @@SESSION.sql_mode, @@SESSION.time_zone");
  ASSERT_TRUE(mode);
  // In strict mode the server refuses a value that does not fit instead of cutting it with a
  // warning.
  EXPECT_NE((*mode)[0][0].text().find("STRICT_ALL_TABLES"), std::string::npos);
  // Keeps conversions between stored and current times independent of the server's local zone.
  EXPECT_EQ((*mode)[0][1].text(), "+00:00");
  t.db().SetMaxOpenConns(1);
  // Takes the only connection that the limit allows, so the Acquire in the thread has to wait
  // until this session is gone.
  Result<Session> held = t.db().Acquire();
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread other([&] {
    Result<Session> s = t.db().Acquire();
    got = s.ok();
  });
  // Gives the thread time to reach Acquire; got still being false afterwards shows that it is
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got) << "a second connection was opened past the limit";
  { Session gone = std::move(*held); }
  // Returns only once the waiting Acquire has finished, so got is final when it is read below.
  other.join();
  EXPECT_TRUE(got);
}

TEST(Database, FailingTransactionsRollBackWhenTheSessionGoes) {
  TestDatabase t;
  ASSERT_TRUE(t.ok());
  ASSERT_FALSE(t.db().AutoMigrate(WorkRow::Table()));
  {
    Result<Session> s = t.db().Acquire();
    ASSERT_TRUE(s);
    // The block ends without a commit, so destroying the session has to roll the transaction back.
    ASSERT_FALSE(s->Begin());
    WorkRow r{0, 0, "x", "pending", 1};
    ASSERT_FALSE(s->Create(r));
    // The key proves that the insert reached the server, so the empty table below is due to the
    // rollback and not to a missing write.
    EXPECT_EQ(r.ID, 1);
  }
  auto rows = t.db().Find<WorkRow>(orm::Query());
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

}  // namespace
}  // namespace tallowin::database
