// The generated conversions of the tests' own records: the edges of each
// field kind and the hook points.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "orm_test/hooked.orm.h"
#include "orm_test/kinds.orm.h"
#include "tests/support/orm/hooks/orm_test/hooked.h"

namespace orm_test {
namespace {

using tallowin::Error;
using tallowin::orm::Context;

// Sixteen equal bytes, the length the conversions accept for an identifier. Different fills keep
// two identifiers apart.
std::string Id(char fill) { return std::string(16, fill); }

// The conversions return an Error that tests false on success, so ASSERT_FALSE here means the
// conversion worked. The round trip is not an identity: an unset identifier is stored as a nil
// UUID and comes back as a present message of sixteen zero bytes.
TEST(OrmConversion, AbsentIdentifiersBecomeZeroAndComeBackPresent) {
  Kitchen in;
  KitchenORM row;
  ASSERT_FALSE(ToORM(Context{}, in, &row));
  EXPECT_TRUE(row.Id.IsNil());
  EXPECT_TRUE(row.ZoneId.IsNil());
  Kitchen back;
  ASSERT_FALSE(row.ToPB(Context{}, &back));
  for (const utils::UUID* u : {&back.id(), &back.zone_id(), &back.segid(), &back.link_id()}) {
    EXPECT_EQ(u->uuid(), std::string(16, '\0'));
  }
  // Presence is checked apart from the bytes, because reading an unset message field yields a
  // default instance and would not show whether the field was set.
  EXPECT_TRUE(back.has_id() && back.has_zone_id() && back.has_segid() && back.has_link_id());
  // Absent messages are stored empty and come back present and empty.
  EXPECT_TRUE(row.Ids.empty() && row.StartPoint.empty() && row.Untagged.empty());
  EXPECT_TRUE(back.has_ids() && back.has_start_point() && back.has_shape() && back.has_untagged());
  EXPECT_EQ(back.ids().uuids_size(), 0);
  // Absent times stay absent.
  EXPECT_FALSE(row.CreatedAt || row.RunDura);
  EXPECT_FALSE(back.has_createdat() || back.has_rundura() || back.has_deletedat());
}

// Fields are converted in order of their numbers and the first failure ends the work. The row is
// not rolled back: what was written before field 18 stays, and field 20 is not reached. A caller
// must therefore not use a row after an error.
TEST(OrmConversion, WrongLengthIdentifierStopsWithTheFieldsBeforeIt) {
  Kitchen in;
  in.mutable_id()->set_uuid(Id('\x01'));
  in.set_name("kept");
  in.set_precise(2.5);
  in.mutable_zone_id()->set_uuid(std::string(15, 'z'));  // field 18
  in.set_pbstreamaddr("never");                          // field 20
  KitchenORM row;
  Error e = ToORM(Context{}, in, &row);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "invalid UUID (got 15 bytes)");
  EXPECT_EQ(row.Id.Raw(), Id('\x01'));
  EXPECT_EQ(row.Name, "kept");
  EXPECT_EQ(row.Precise, 2.5);
  EXPECT_TRUE(row.PBStreamAddr.empty());
  // An identifier that is present but empty is an error, unlike an absent one, which becomes nil.
  // The row is reused here, since only the message of the new error matters.
  in.mutable_id()->set_uuid("");
  EXPECT_EQ(ToORM(Context{}, in, &row).message(), "invalid UUID (got 0 bytes)");
}

TEST(OrmConversion, TextThatIsNotUtf8IsRefused) {
  // The runtime would encode it (logging a complaint), and the row would
  // then never read: decoding refuses such text, and so would the record's
  // readers, for a plain text column too.
  struct Case {
    // A label for failure output, naming the kind of column under test.
    const char* where;
    // Puts the text into one field of the record. A lambda without captures converts to this plain
    // function pointer.
    void (*set)(Kitchen*, const std::string&);
    // The full name expected in the error. For text inside a nested message it is the nested
    // type's field, such as orm_test.Points.label, and not the Kitchen column that holds the
    // message.
    const char* field;
  } cases[] = {
      {"text column", [](Kitchen* k, const std::string& s) { k->set_pbstreamaddr(s); },
       "orm_test.Kitchen.PBStreamAddr"},
      {"message column", [](Kitchen* k, const std::string& s) { k->mutable_shape()->set_label(s); },
       "orm_test.Points.label"},
      {"untagged message column", [](Kitchen* k, const std::string& s) { k->mutable_untagged()->set_label(s); },
       "orm_test.Points.label"},
  };
  for (const Case& c : cases) {
    // Four ways to break UTF-8: a byte that occurs in no valid text, an encoded surrogate
    // (U+D800), an overlong form of the slash, and a three-byte character cut after its second
    // byte.
    for (const char* bad : {"zone \xff", "\xed\xa0\x80", "\xc0\xaf", "cut \xe2\x9c"}) {
      Kitchen in;
      in.mutable_id()->set_uuid(Id('\x01'));
      in.set_name("kept");
      in.mutable_link_id()->set_uuid(Id('\x02'));  // field 28, after all of them
      c.set(&in, bad);
      KitchenORM row;
      Error e = ToORM(Context{}, in, &row);
      ASSERT_TRUE(e) << c.where;
      EXPECT_EQ(e.message(), std::string("proto: field ") + c.field + " contains invalid UTF-8") << c.where;
      EXPECT_EQ(row.Name, "kept");
      EXPECT_TRUE(row.Shape.empty() && row.Untagged.empty() && row.PBStreamAddr.empty()) << c.where;
      // The link identifier was valid, so a nil value here shows that the conversion stopped at
      // the bad text instead of noting the error and going on.
      EXPECT_TRUE(row.LinkId.IsNil()) << c.where;
    }
    // Well-formed text of any script goes through and comes back.
    Kitchen in;
    // Holds characters of two, three and four bytes, so each multi-byte length passes the check at
    // least once.
    c.set(&in, "zone \xc3\xa9\xe4\xb8\xad\xf0\x9f\x99\x82");
    KitchenORM row;
    ASSERT_FALSE(ToORM(Context{}, in, &row)) << c.where;
    Kitchen back;
    ASSERT_FALSE(row.ToPB(Context{}, &back)) << c.where;
    // The one setter fills either shape or the plain text field, so both are compared in each
    // case; the one not set must come back equal too.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(in.shape(), back.shape())) << c.where;
    EXPECT_EQ(in.pbstreamaddr(), back.pbstreamaddr()) << c.where;
  }
  // Bytes columns hold any bytes.
  Kitchen raw;
  raw.set_raw("\xff\xfe");
  KitchenORM raw_row;
  EXPECT_FALSE(ToORM(Context{}, raw, &raw_row));
}

// A duration is stored as one count of nanoseconds, seconds * 1'000'000'000 + nanos, held at the
// int64 limits when the sum does not fit. Going back divides with truncation toward zero, so both
// parts take the sign of the count: {1, -1} is stored as 999'999'999 and returns as {0,
// 999'999'999}.
TEST(OrmConversion, Durations) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds;
    int32_t nanos;
    // The expected count after clamping. 9'223'372'036 seconds fit by themselves, but with
    // 900'000'000 nanoseconds the sum passes kMax, so the limit has to be applied to the sum and
    // not just to the product.
    int64_t stored;
    // Differs from the input when the value was clamped or its parts were not normalized: kMax
    // comes back as 9'223'372'036 seconds and 854'775'807 nanoseconds.
    int64_t back_seconds;
    int32_t back_nanos;
  } cases[] = {
      {3, 7, 3'000'000'007, 3, 7},
      {0, -250, -250, 0, -250},
      {-1, -500'000'000, -1'500'000'000, -1, -500'000'000},
      // Nanoseconds of the other sign, or beyond a second, count as they are.
      {1, -1, 999'999'999, 0, 999'999'999},
      {0, 2'000'000'000, 2'000'000'000, 2, 0},
      {9'223'372'036, 900'000'000, kMax, kMax / 1'000'000'000, 854'775'807},
      {9'223'372'037, 0, kMax, kMax / 1'000'000'000, 854'775'807},
      {-9'223'372'037, 0, kMin, kMin / 1'000'000'000, -854'775'808},
      {kMax / 1'000'000'000, 999'999'999, kMax, kMax / 1'000'000'000, 854'775'807},
      {315'576'000'000, 0, kMax, kMax / 1'000'000'000, 854'775'807},
      {-315'576'000'000, 0, kMin, kMin / 1'000'000'000, -854'775'808},
      {kMax, 0, kMax, kMax / 1'000'000'000, 854'775'807},
      {kMin, 0, kMin, kMin / 1'000'000'000, -854'775'808},
      {kMin / 1'000'000'000, -999'999'999, kMin, kMin / 1'000'000'000, -854'775'808},
  };
  for (const Case& c : cases) {
    Kitchen in;
    in.mutable_rundura()->set_seconds(c.seconds);
    in.mutable_rundura()->set_nanos(c.nanos);
    KitchenORM row;
    ASSERT_FALSE(ToORM(Context{}, in, &row));
    // RunDura is optional in the row; it is checked before the dereference below.
    ASSERT_TRUE(row.RunDura);
    EXPECT_EQ(row.RunDura->count(), c.stored) << c.seconds << "s " << c.nanos << "ns";
    Kitchen back;
    ASSERT_FALSE(row.ToPB(Context{}, &back));
    EXPECT_EQ(back.rundura().seconds(), c.back_seconds) << c.seconds;
    EXPECT_EQ(back.rundura().nanos(), c.back_nanos) << c.seconds;
  }
}

// The first and last instants a protobuf Timestamp may hold must pass through the row with their
// nanoseconds intact. An enum number without a declared name is kept as a number, and a repeated
// enum is dropped without an error.
TEST(OrmConversion, TimesAndEnums) {
  Kitchen in;
  in.mutable_createdat()->set_seconds(-62135596800);  // 0001-01-01
  in.mutable_createdat()->set_nanos(1);
  in.mutable_deletedat()->set_seconds(253402300799);  // 9999-12-31 23:59:59
  in.mutable_deletedat()->set_nanos(999'999'999);
  in.set_type(static_cast<Colour>(42));  // no name
  in.add_colours(RED);                   // not stored
  KitchenORM row;
  ASSERT_FALSE(ToORM(Context{}, in, &row));
  EXPECT_EQ(row.Type, 42);
  Kitchen back;
  ASSERT_FALSE(row.ToPB(Context{}, &back));
  EXPECT_EQ(back.createdat().seconds(), -62135596800);
  EXPECT_EQ(back.createdat().nanos(), 1);
  EXPECT_EQ(back.deletedat().nanos(), 999'999'999);
  EXPECT_EQ(static_cast<int>(back.type()), 42);
  EXPECT_EQ(back.colours_size(), 0);
}

// ToPB also works in field order and leaves the message partly filled on failure. The ids message
// exists because it is created before its bytes are parsed, while start_point, which a completed
// conversion would have set, is still absent.
TEST(OrmConversion, CorruptEncodingStopsToPB) {
  KitchenORM row;
  row.Name = "n";
  // Each byte has the continuation bit set, so the varint never ends and parsing must fail.
  row.Ids = "\xff\xff\xff";    // field 15
  row.PBStreamAddr = "after";  // field 20
  Kitchen back;
  Error e = row.ToPB(Context{}, &back);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "proto: cannot parse invalid wire-format data");
  EXPECT_EQ(back.name(), "n");
  EXPECT_TRUE(back.has_ids());
  EXPECT_TRUE(back.pbstreamaddr().empty());
  EXPECT_FALSE(back.has_start_point());
}

// The hooks record their calls and read their failure switch in state shared by the whole process.
// It is cleared on both sides of each test, so that neither a leftover call nor a leftover failure
// reaches another one.
class OrmHooks : public ::testing::Test {
 protected:
  void SetUp() override { hooked::Hooks() = {}; }
  void TearDown() override { hooked::Hooks() = {}; }
};

TEST_F(OrmHooks, RunAroundTheFieldsOfTheirRecordOnly) {
  hooked::Hooked in;
  in.set_name("n");
  in.mutable_ids()->add_uuids()->set_uuid(Id('a'));
  hooked::HookedORM row;
  ASSERT_FALSE(ToORM(Context{}, in, &row));
  hooked::Hooked back;
  ASSERT_FALSE(row.ToPB(Context{}, &back));
  // The before-hooks see an empty target and the after-hooks a filled one. The 20 is the encoded
  // size of ids: sixteen bytes plus tag and length make 18, and wrapping that as a list element
  // adds two more.
  EXPECT_EQ(hooked::Hooks().calls,
            (std::vector<std::string>{"BeforeToORM name= ids=0", "AfterToORM name=n ids=20",
                                      "BeforeToPB name= ids=unset", "AfterToPB name=n ids=set"}));
  hooked::Plain plain;
  hooked::PlainORM plain_row;
  ASSERT_FALSE(ToORM(Context{}, plain, &plain_row));
  // Still the four calls from above: converting a record without hooks must add none.
  EXPECT_EQ(hooked::Hooks().calls.size(), 4u);
}

// The switch holds the name of the hook that is to fail. A failing before-hook leaves the target
// untouched, while a failing after-hook reports its error with the fields already written.
TEST_F(OrmHooks, AFailingHookEndsTheConversion) {
  hooked::Hooked in;
  in.set_name("n");
  hooked::HookedORM row;
  hooked::Hooks().fail = "BeforeToORM";
  EXPECT_EQ(ToORM(Context{}, in, &row).message(), "BeforeToORM failed");
  EXPECT_TRUE(row.Name.empty());
  hooked::Hooks().fail = "AfterToORM";
  EXPECT_EQ(ToORM(Context{}, in, &row).message(), "AfterToORM failed");
  EXPECT_EQ(row.Name, "n");
  hooked::Hooks().fail = "BeforeToPB";
  hooked::Hooked back;
  EXPECT_EQ(row.ToPB(Context{}, &back).message(), "BeforeToPB failed");
  EXPECT_TRUE(back.name().empty());
  // A field that does not decode skips the after-hook.
  hooked::Hooks() = {};
  // A lone continuation byte is an unfinished varint, so ids cannot be parsed. The single recorded
  // call is BeforeToPB.
  row.Ids = "\xff";
  EXPECT_TRUE(row.ToPB(Context{}, &back));
  EXPECT_EQ(hooked::Hooks().calls.size(), 1u);
}

}  // namespace
}  // namespace orm_test
