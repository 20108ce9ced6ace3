// Case tables of list hooks (a request filled by a setter, then the
// conditions the hook adds, texts and bound values, or the error it gives)
// and the rows a hook's query finds on the database.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "robot-libs/database/db.h"
#include "robot-libs/gormtype/uuid.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "utils/uuid.pb.h"

namespace tallowin::testing {

// Identifiers of the case tables: 123e4567-e89b-12d3-a456-426614174000 with
// its hexadecimal literal, all 0xff, all zero.
inline const std::string kA("\x12\x3e\x45\x67\xe8\x9b\x12\xd3\xa4\x56\x42\x66\x14\x17\x40\x00", 16);
inline const std::string kHexA = "0x123E4567E89B12D3A456426614174000";
inline const std::string kF(16, '\xff');
inline const std::string kZ(16, '\0');

struct HookCase {
  std::string name;
  std::function<Result<orm::Query>()> run;
  std::vector<orm::Condition> want = {};
  std::string error = "";  // when the hook refuses the filter
};

inline void CheckHook(const char* hook, const std::vector<HookCase>& cases) {
  for (const HookCase& c : cases) {
    Result<orm::Query> got = c.run();
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << hook << " / " << c.name;
      EXPECT_EQ(got.error().message(), c.error) << hook << " / " << c.name;
      continue;
    }
    ASSERT_TRUE(got) << hook << " / " << c.name << ": " << got.error().message();
    EXPECT_EQ(got->conditions(), c.want) << hook << " / " << c.name;
  }
}

// Runs a hook on a request that a setter fills.
template <typename Req, typename Fn>
std::function<Result<orm::Query>()> On(Fn hook, std::function<void(Req&)> fill) {
  return [hook, fill] {
    Req req;
    fill(req);
    return hook(req, orm::Context{}, orm::Query());
  };
}

inline void SetId(utils::UUID* u, const std::string& bytes) { u->set_uuid(bytes); }
inline void AddIds(utils::UUIDs* ids, std::initializer_list<std::string> list) {
  for (const std::string& b : list) ids->add_uuids()->set_uuid(b);
}
// The bound list of "id IN ?".
inline orm::Arg Ids(std::initializer_list<std::string> list) {
  std::vector<orm::Value> v;
  for (const std::string& b : list) v.push_back(orm::Value::Blob(b));
  return orm::Arg::List(v);
}

// The key of seeded row n: fifteen zero bytes and n.
inline std::string RowKey(int n) {
  std::string s(16, '\0');
  s[15] = static_cast<char>(n);
  return s;
}
inline gormtype::UUID U(const std::string& raw) { return UUID(*UUID::FromBytes(raw)); }

// The last byte of the key of each row the query finds, in key order.
template <typename M>
std::vector<int> Found(database::DB& db, const Result<orm::Query>& q) {
  EXPECT_TRUE(q) << q.error().message();
  if (!q) return {};
  auto rows = db.Find<M>(*q);
  EXPECT_TRUE(rows) << rows.error().message();
  std::vector<int> out;
  if (rows) {
    for (const M& r : *rows) out.push_back(static_cast<unsigned char>(r.Id.Raw()[15]));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tallowin::testing
