// Checks every generated model can share: its conversions against the
// reflection oracle on random messages, and a round trip through the
// database.
#pragma once

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/database/db.h"
#include "robot-libs/orm/tag.h"
#include "tests/support/orm/reflect.h"

namespace tallowin::testing {

inline std::string Differences(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  std::string diff;
  google::protobuf::util::MessageDifferencer d;
  d.ReportDifferencesToString(&diff);
  d.Compare(a, b);
  return diff;
}

// One line per column of a model, "Member column type tag", with the type
// as the records' documentation names it (UUID, time, duration, string,
// bytes, int32, int64, float32, bool).
inline std::vector<std::string> DescribeColumns(const orm::Table& t) {
  std::vector<std::string> out;
  for (const orm::Column& c : t.columns) {
    std::string type = c.kind == orm::Kind::kCustom  ? "UUID"
                       : c.kind == orm::Kind::kFloat ? "float32"
                                                     : orm::KindName(c.kind);
    out.push_back(std::string(c.member) + " " + std::string(c.name) + " " + type +
                  (c.tag.empty() ? "" : " " + std::string(c.tag)));
  }
  return out;
}

// A model's table as the records' documentation gives it: its name and its
// columns as DescribeColumns writes them.
struct DocumentedTable {
  const orm::Table& table;
  std::string_view name;
  std::vector<std::string> columns;
};

// Every table against its documentation; gives the number of columns.
inline size_t ExpectDocumentedTables(std::span<const DocumentedTable> tables) {
  size_t columns = 0;
  for (const DocumentedTable& t : tables) {
    EXPECT_EQ(t.table.name, t.name);
    EXPECT_EQ(DescribeColumns(t.table), t.columns) << t.name;
    columns += t.table.columns.size();
  }
  return columns;
}

// The secondary indexes of the test database's tables, "table.index(column)"
// in name order.
inline std::vector<std::string> NamedIndexes(database::DB& db) {
  auto rows = db.Query(
      "SELECT CONCAT(TABLE_NAME, '.', INDEX_NAME, '(', COLUMN_NAME, ')') FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME <> 'PRIMARY' ORDER BY BINARY TABLE_NAME, BINARY INDEX_NAME");
  EXPECT_TRUE(rows) << rows.error().message();
  std::vector<std::string> names;
  if (rows) {
    for (const auto& r : *rows) names.push_back(r[0].text());
  }
  return names;
}

// ToORM and ToPB of R and its model M agree with the oracle on `n` random
// messages, including identifiers of the wrong length and texts that are
// not UTF-8 (the partly filled model included) and encoded columns that do
// not decode.
template <typename R, typename M>
void CheckConversions(int n, uint64_t seed) {
  SCOPED_TRACE(R::descriptor()->full_name());
  std::mt19937_64 rng(seed);
  const RowValues empty = ModelValues(M::Table(), &static_cast<const M&>(M()));
  for (int i = 0; i < n; ++i) {
    R msg;
    RandomMessage(rng, &msg, RandomOptions{.bad_uuid = 0.04, .bad_text = 0.01, .storable = false});
    M model;
    Error err = ToORM(orm::Context{}, msg, &model);
    ReflectedRow want = ReflectToORM(msg);
    ASSERT_EQ(err.message(), want.error.message()) << msg.ShortDebugString();
    RowValues got = ModelValues(M::Table(), &model);
    for (const auto& [member, value] : got) {
      auto w = want.values.find(member);
      const orm::Value& expected = w != want.values.end() ? w->second : empty.at(member);
      ASSERT_EQ(value, expected) << member << " of " << msg.ShortDebugString();
    }
    if (err) continue;
    R back, oracle;
    Error back_err = model.ToPB(orm::Context{}, &back);
    Error oracle_err = ReflectToPB(got, &oracle);
    ASSERT_EQ(back_err.message(), oracle_err.message());
    ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back, oracle)) << Differences(back, oracle);
    // Each encoded column, made undecodable in turn, stops ToPB where the
    // oracle stops.
    for (const orm::Column& c : M::Table().columns) {
      if (c.kind != orm::Kind::kBytes || c.tag.find("bytea") != std::string_view::npos) continue;
      M bad = model;
      *static_cast<std::string*>(c.field(&bad)) = "\xff\xff";
      RowValues bad_values = ModelValues(M::Table(), &bad);
      Error e1 = bad.ToPB(orm::Context{}, &back);
      Error e2 = ReflectToPB(bad_values, &oracle);
      ASSERT_TRUE(e1) << c.member;
      ASSERT_EQ(e1.message(), e2.message());
      ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back, oracle))
          << c.member << ": " << Differences(back, oracle);
    }
  }
}

// The primary-key value of a row, for matching rows read back.
template <typename M>
orm::Value KeyOf(const M& row) {
  for (const orm::Column& c : M::Table().columns) {
    Result<orm::TagSettings> tag = orm::ParseTag(c.tag);
    if (tag && tag->primary_key) return ModelValues(M::Table(), &row).at(std::string(c.member));
  }
  return orm::Value();
}

// `n` random records of R stored through their model M and read back: the
// rows equal what was written and the messages what the oracle makes of
// the originals (floats exact, times to the microsecond, absent
// identifiers as zero).
template <typename R, typename M>
void CheckRoundTrip(database::DB& db, int n, uint64_t seed) {
  SCOPED_TRACE(R::descriptor()->full_name());
  ASSERT_FALSE(db.AutoMigrate(M::Table()));
  std::mt19937_64 rng(seed);
  std::vector<R> messages(n);
  std::vector<M> rows(n);
  for (int i = 0; i < n; ++i) {
    RandomMessage(rng, &messages[i], RandomOptions{});
    ASSERT_FALSE(ToORM(orm::Context{}, messages[i], &rows[i]));
  }
  // Keys must differ; an absent key is as good as any once. MariaDB keeps
  // no negative zero in FLOAT and DOUBLE columns, so the rows hold +0.
  for (int i = 0; i < n; ++i) {
    for (const orm::Column& c : M::Table().columns) {
      if (c.kind == orm::Kind::kFloat && *static_cast<float*>(c.field(&rows[i])) == 0) {
        *static_cast<float*>(c.field(&rows[i])) = 0.0f;
      }
      if (c.kind == orm::Kind::kDouble && *static_cast<double*>(c.field(&rows[i])) == 0) {
        *static_cast<double*>(c.field(&rows[i])) = 0.0;
      }
      Result<orm::TagSettings> tag = orm::ParseTag(c.tag);
      if (tag && tag->primary_key && c.kind == orm::Kind::kCustom) {
        std::string key(16, '\0');
        key[0] = static_cast<char>(i >> 8);
        key[1] = static_cast<char>(i);
        key[15] = 1;
        ASSERT_FALSE(c.custom->scan(c.field(&rows[i]), orm::Value::Blob(key)));
      }
    }
  }
  ASSERT_FALSE(db.CreateInBatches(std::span(rows), 7));
  Result<std::vector<M>> got = db.Find<M>(orm::Query());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), rows.size());
  for (const M& row : *got) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const M& r) { return KeyOf(r) == KeyOf(row); });
    ASSERT_NE(it, rows.end());
    ASSERT_TRUE(row == *it);
    R back, want;
    ASSERT_FALSE(row.ToPB(orm::Context{}, &back));
    ASSERT_FALSE(ReflectToPB(ModelValues(M::Table(), &*it), &want));
    ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back, want)) << Differences(back, want);
  }
}

}  // namespace tallowin::testing
