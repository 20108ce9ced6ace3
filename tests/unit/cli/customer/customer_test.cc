// The customer commands' own pieces: the identifier rule, the environment
// numbers, the table printer and its cells.
#include <gtest/gtest.h>

#include "cli/customer/cells.h"
#include "cli/customer/environments.h"
#include "cli/customer/ids.h"
#include "robot-libs/table/table.h"

namespace tallowin::cli::customer {
namespace {

TEST(CustomerIds, AcceptsEveryFormUsersPaste) {
  const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // Four lengths are accepted: 36 with hyphens, 38 in braces or parentheses, 45 behind the nine
  // characters of urn:uuid:, and 32 as bare hex digits. Case does not matter, and String() gives
  // back the lower-case hyphenated form.
  for (const char* text : {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                           "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "(6ba7b810-9dad-11d1-80b4-00c04fd430c8)",
                           "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                           "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8"}) {
    auto id = ParseId(text);
    ASSERT_TRUE(id.ok()) << text << ": " << id.error().message();
    EXPECT_EQ(id->String(), canonical) << text;
  }
}

TEST(CustomerIds, RefusesWithTheParsersMessage) {
  // Text of an accepted length gets past the length check and fails on its content instead: with x
  // for the first hyphen it is still 36 long, so the format is blamed, while urn:uuix: makes 45
  // and the prefix is blamed. The length counts the raw input, so the escape sequence is 4, not
  // its longer escaped form.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", R"(uuid: Parse(""): invalid UUID length: 0)"},
      {"abc", R"(uuid: Parse("abc"): invalid UUID length: 3)"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c",
       R"(uuid: Parse("6ba7b810-9dad-11d1-80b4-00c04fd430c"): invalid UUID length: 35)"},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8",
       R"(uuid: Parse("6ba7b810x9dad-11d1-80b4-00c04fd430c8"): invalid UUID format)"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg",
       R"(uuid: Parse("6ba7b810-9dad-11d1-80b4-00c04fd430cg"): invalid UUID format)"},
      {"6ba7b8109dad11d180b400c04fd430cz", R"(uuid: Parse("6ba7b8109dad11d180b400c04fd430cz"): invalid UUID format)"},
      {"urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
       R"(uuid: Parse("urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8"): invalid urn prefix: "urn:uuix:")"},
      {"{6ba7b810-9dad-11d1-80b4_00c04fd430c8}",
       R"(uuid: Parse("{6ba7b810-9dad-11d1-80b4_00c04fd430c8}"): invalid UUID format)"},
      // A control character is shown escaped, never sent to the terminal.
      {"\x1b[2J", R"(uuid: Parse("\x1b[2J"): invalid UUID length: 4)"},
  };
  for (const auto& c : cases) {
    auto id = ParseId(c.text);
    ASSERT_FALSE(id.ok()) << c.text;
    EXPECT_EQ(id.error().message(), c.message);
  }
  // One bad item refuses the whole list, even after a valid one, and the message quotes just that
  // item.
  auto list = ParseIds({"6ba7b8109dad11d180b400c04fd430c8", "nope"});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), R"(uuid: Parse("nope"): invalid UUID length: 4)");
}

TEST(CustomerEnvironments, NumbersNamesAndChecks) {
  EXPECT_EQ(envName(0), "STAGING0");
  EXPECT_EQ(envName(1), "STAGING1");
  EXPECT_EQ(envName(2), "TESTING");
  EXPECT_EQ(envName(3), "QA");
  // A number outside 0 to 3 still gets a printable name, so showing it cannot fail; refusing it is
  // left to the checks below.
  EXPECT_EQ(envName(4), "UNKNOWN(4)");
  EXPECT_EQ(envName(-1), "UNKNOWN(-1)");

  EXPECT_FALSE(CheckSourceEnv(3));
  EXPECT_EQ(CheckSourceEnv(4).message(), "invalid source env");
  EXPECT_EQ(CheckTargetEnv(-1).message(), "invalid target env");
  // Equal numbers are refused first, even when both are out of the table.
  EXPECT_EQ(CheckEnvPair(2, 2).message(), "source and target env cannot be same");
  EXPECT_EQ(CheckEnvPair(9, 9).message(), "source and target env cannot be same");
  EXPECT_EQ(CheckEnvPair(4, 0).message(), "invalid source env");
  // Both numbers are out of range here and the source is the one reported, so it is checked before
  // the target.
  EXPECT_EQ(CheckEnvPair(4, 9).message(), "invalid source env");
  EXPECT_EQ(CheckEnvPair(0, 9).message(), "invalid target env");
  EXPECT_FALSE(CheckEnvPair(0, 3));

  // The setting's path is built from the environment's name, not its number: 2 gives TESTING.
  EXPECT_EQ(CustomerEndpointSetting(2), "environments.TESTING.customer_endpoint");
  EXPECT_FALSE(CustomerEndpoint(4).ok());
}

TEST(CustomerTable, DrawsHeaderRowsAndAWiderFooter) {
  table::Writer t;
  t.AppendHeader({"#", "Name", "Created At"});
  // Padding counts characters: these three get three spaces to match the six of "ground". Counting
  // their nine UTF-8 bytes, or the six columns a terminal gives them, would change the expected
  // text below.
  t.AppendRow({"a", "第一层", "x"});
  t.AppendRow({"bb", "ground", ""});
  // Four footer cells against three header cells: the table takes the larger count and fills the
  // header and rows with blanks. The offset lands in the last cell.
  t.AppendFooter(PagedFooter(4, [] {
    infoblox::api::PageInfo info;
    info.set_offset(40);
    return info;
  }()));
  // Header and footer are put in capitals, while the rows keep their case.
  EXPECT_EQ(t.Render(),
            "+----+--------+------------+-----------------+\n"
            "| #  | NAME   | CREATED AT |                 |\n"
            "+----+--------+------------+-----------------+\n"
            "| a  | 第一层    | x          |                 |\n"
            "| bb | ground |            |                 |\n"
            "+----+--------+------------+-----------------+\n"
            "|    |        |            | NEXT OFFSET @40 |\n"
            "+----+--------+------------+-----------------+\n");

  table::Writer empty;
  empty.AppendHeader({"Zone Id"});
  EXPECT_EQ(empty.Render(), "+---------+\n| ZONE ID |\n+---------+\n");
  // A writer can be rendered, extended and rendered again: the second result has the new column.
  // With no rows, the footer follows the header's rule directly, without an empty section between
  // them.
  empty.AppendFooter({"", "Next Offset @0"});
  EXPECT_EQ(empty.Render(),
            "+---------+----------------+\n"
            "| ZONE ID |                |\n"
            "+---------+----------------+\n"
            "|         | NEXT OFFSET @0 |\n"
            "+---------+----------------+\n");
}

TEST(CustomerCells, TimesAndIdentifiers) {
  google::protobuf::Timestamp t;
  struct Case {
    int64_t seconds;
    int32_t nanos;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01 00:00:00 +0000 UTC"},
      {1766300000, 0, "2025-12-21 06:53:20 +0000 UTC"},
      {1766300000, 500000000, "2025-12-21 06:53:20.5 +0000 UTC"},
      {1766300000, 123456000, "2025-12-21 06:53:20.123456 +0000 UTC"},
      {1766300000, 1, "2025-12-21 06:53:20.000000001 +0000 UTC"},
      {951782400, 0, "2000-02-29 00:00:00 +0000 UTC"},
      {-1, 0, "1969-12-31 23:59:59 +0000 UTC"},
  };
  for (const auto& c : cases) {
    // The message is reused, so both fields are set each time; otherwise nanos would carry over
    // from the previous case.
    t.set_seconds(c.seconds);
    t.set_nanos(c.nanos);
    EXPECT_EQ(TimeCell(&t), c.text);
  }
  // A missing timestamp prints like a zero one, whereas a missing identifier is an error.
  EXPECT_EQ(TimeCell(nullptr), "1970-01-01 00:00:00 +0000 UTC");

  utils::UUID id;
  // The first argument says whether the identifier is present; when it is false, that alone
  // decides the error.
  EXPECT_EQ(IdCell(false, id).error().message(), "pbUuid is nil");
  id.set_uuid(std::string(15, 'a'));
  EXPECT_EQ(IdCell(true, id).error().message(), "invalid UUID (got 15 bytes)");
  // The field holds 16 raw bytes, not text. Sixteen zero bytes are a valid identifier, distinct
  // from an absent one and from the all-ones mark below.
  id.set_uuid(std::string(16, '\0'));
  EXPECT_EQ(*IdCell(true, id), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(DeletedMark().String(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

}  // namespace
}  // namespace tallowin::cli::customer
