/*
 * Checks how a UUID column moves between its 16-byte database form, its 36-character text and
 * JSON. One value is kept both as raw bytes and as text, and the tests convert between the two in
 * each direction. Failed reads matter as much as good ones: Scan and UnmarshalJSON must report an
 * error for malformed input, and UnmarshalJSON must then leave its target alone.
 */
#include "robot-libs/gormtype/uuid.h"

#include <gtest/gtest.h>

namespace tallowin::gormtype {
namespace {

// The length is given because the last byte is zero; without it the string would stop there and
// hold 15 bytes.
const std::string kRaw("\x12\x3e\x45\x67\xe8\x9b\x12\xd3\xa4\x56\x42\x66\x14\x17\x40\x00", 16);
const char kText[] = "123e4567-e89b-12d3-a456-426614174000";

TEST(GormUUID, ColumnTypeAndValue) {
  UUID u(*tallowin::UUID::FromBytes(kRaw));
  EXPECT_EQ(UUID::GormDataType(), "binary(16)");
  EXPECT_EQ(u.GormValue(), orm::Value::Blob(kRaw));
  EXPECT_EQ(UUID::ColumnType().value(&u), orm::Value::Blob(kRaw));
  EXPECT_EQ(u.String(), kText);
}

// Length decides how a blob is read: 16 bytes are the raw value, 36 bytes are text. NULL and empty
// cells give the default UUID without an error.
TEST(GormUUID, Scan) {
  const UUID want(*tallowin::UUID::FromBytes(kRaw));
  struct Case {
    const char* name;
    orm::Value cell;
    bool ok;
    UUID result;  // when ok
    const char* error_start = "";
  } cases[] = {
      {"16 bytes", orm::Value::Blob(kRaw), true, want},
      {"NULL", orm::Value(), true, UUID()},
      {"empty bytes", orm::Value::Blob(""), true, UUID()},
      {"empty text", orm::Value(std::string()), true, UUID()},
      {"text", orm::Value(std::string(kText)), true, want},
      {"36 bytes of text", orm::Value::Blob(kText), true, want},
      {"15 bytes", orm::Value::Blob(kRaw.substr(0, 15)), false, UUID(), "Scan: invalid UUID"},
      {"bad text", orm::Value(std::string("not a uuid")), false, UUID(), "Scan: invalid UUID"},
      {"a number", orm::Value(int64_t{7}), false, UUID(), "Scan: cannot read a int value"},
  };
  for (const Case& c : cases) {
    // A value left from an earlier row must never survive a scan.
    UUID u(*tallowin::UUID::Parse("ffffffff-ffff-ffff-ffff-ffffffffffff"));
    Error e = u.Scan(c.cell);
    if (c.ok) {
      EXPECT_FALSE(e) << c.name << ": " << e.message();
      EXPECT_EQ(u, c.result) << c.name;
    } else {
      ASSERT_TRUE(e) << c.name;
      EXPECT_EQ(e.message().rfind(c.error_start, 0), 0u) << c.name << ": " << e.message();
    }
  }
}

TEST(GormUUID, Json) {
  UUID u(*tallowin::UUID::FromBytes(kRaw));
  EXPECT_EQ(u.MarshalJSON(), std::string("\"") + kText + "\"");
  UUID back;
  ASSERT_FALSE(back.UnmarshalJSON(u.MarshalJSON()));
  EXPECT_EQ(back, u);
  // Upper-case digits are accepted and compare equal to the lower-case value.
  EXPECT_FALSE(back.UnmarshalJSON("\"123E4567-E89B-12D3-A456-426614174000\""));
  EXPECT_EQ(back, u);
  for (const std::string& bad : {std::string("\"123e4567\""), std::string("12"), std::string("null"), std::string("\""),
                                 std::string("{\"uuid\":1}"), UUID().MarshalJSON() + '\0' + "trailing"}) {
    // Each round starts from a copy of a good value, so a partial write before the error would
    // show up in the comparison below.
    UUID keep = u;
    EXPECT_TRUE(keep.UnmarshalJSON(bad)) << bad;
    EXPECT_EQ(keep, u) << bad;
  }
}

}  // namespace
}  // namespace tallowin::gormtype
