/*
 * Checks the journal record encoding byte by byte, then sends real records through a Writer to a
 * JournalSocket and compares the decoded fields. The sending tests cover a small record, one too
 * large for a datagram and a path with no socket behind it. Each uses a fresh temporary directory,
 * so the system's own journal is not involved.
 */
#include "robot-libs/journal/journal.h"

#include <gtest/gtest.h>

#include "tests/support/pki.h"
#include "tests/unit/robot-libs/journal/journal_socket.h"

namespace tallowin::journal {
namespace {

using testing::JournalSocket;
using testing::MakeTempDir;

TEST(JournalEncode, PlainAndBinarySafeFields) {
  auto r = Encode("two\nlines", Priority::kWarning, {{"CODE_LINE", "12"}, {"EMPTY", ""}});
  ASSERT_TRUE(r.ok());
  // A value with a newline needs the length-prefixed form: "two\nlines" is 9 bytes, hence \x09 and
  // seven zero bytes. The explicit 8 keeps those zeros in the string.
  const std::string want = std::string("MESSAGE\n") + std::string("\x09\0\0\0\0\0\0\0", 8) +
                           "two\nlines\n"
                           "PRIORITY=4\n"
                           "CODE_LINE=12\n"
                           "EMPTY=\n";
  EXPECT_EQ(*r, want);
}

// The last name has 65 characters, one more than the journal allows.
TEST(JournalEncode, RefusesNamesTheJournalDrops) {
  for (const char* name : {"", "_HIDDEN", "1ST", "lower", "A=B", "A-B",
                           "A2345678901234567890123456789012345678901234567890123456789012345"}) {
    EXPECT_FALSE(Encode("m", Priority::kInfo, {{name, "v"}}).ok()) << name;
  }
  EXPECT_TRUE(Encode("m", Priority::kInfo, {{"A2_B", "v"}}).ok());
}

TEST(JournalWriter, SendsToTheSocket) {
  std::string dir = MakeTempDir();
  EXPECT_FALSE(Available(dir + "/none.sock"));
  JournalSocket journal(dir + "/journal.sock");
  EXPECT_TRUE(Available(journal.path()));

  Writer writer(journal.path());
  // An Error is true when something failed, so ASSERT_FALSE means the record was sent.
  ASSERT_FALSE(writer.Send("hello", Priority::kErr, {{"USER_ID", "7"}}));
  auto got = journal.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::map<std::string, std::string>{{"MESSAGE", "hello"}, {"PRIORITY", "3"}, {"USER_ID", "7"}}));

  // Larger than any datagram the kernel lets through (send buffers are
  // capped far below this): travels in a memory file, whole.
  std::string big(16 << 20, 'x');
  // The newline forces the length-prefixed form, so the large length is decoded as well.
  big[100] = '\n';
  ASSERT_FALSE(writer.Send(big, Priority::kInfo, {}));
  got = journal.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(journal.memory_files(), 1);
  // Compared as a bool so that a failure prints the size and not 16 MiB of text.
  EXPECT_TRUE((*got)["MESSAGE"] == big) << (*got)["MESSAGE"].size();
}

TEST(JournalWriter, ReportsAMissingSocket) {
  Writer writer(MakeTempDir() + "/none.sock");
  Error err = writer.Send("hello", Priority::kInfo, {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("journal send"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace tallowin::journal
