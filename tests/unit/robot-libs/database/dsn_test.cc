/*
 * Feeds ParseDSN connection strings of the form user:password@protocol(address)/database?options
 * and checks the Config or the error that comes back. The accepted forms come first, then the
 * defaults, the host and port split and the refusals. Tables hold the cases where only the input
 * and one expected value differ, and each loop puts the DSN or the expected error in the failure
 * text. No connection is opened, so the tests need no server.
 */
#include "robot-libs/database/dsn.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tallowin::database {
namespace {

// The user ends at the first ":" and the password at the last "@" before the protocol, so
// "p@ss:w0rd" needs no escaping. The database name starts after the address, which lets the second
// DSN carry "/" and "@" inside its password "a/b@c".
TEST(DatabaseDsn, RobotForm) {
  Result<Config> c = ParseDSN("robot:p@ss:w0rd@tcp(127.0.0.1:3306)/ROBOT?charset=utf8&parseTime=True&loc=Local");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->user, "robot");
  EXPECT_EQ(c->password, "p@ss:w0rd");
  EXPECT_EQ(c->host, "127.0.0.1");
  EXPECT_EQ(c->port, 3306u);
  EXPECT_EQ(c->database, "ROBOT");
  EXPECT_EQ(c->charset, "utf8");
  EXPECT_TRUE(c->local_time);
  EXPECT_TRUE(c->unix_socket.empty());
  Result<Config> slash = ParseDSN("u:a/b@c@tcp(h:1)/db");
  ASSERT_TRUE(slash) << slash.error().message();
  EXPECT_EQ(slash->password, "a/b@c");
  EXPECT_EQ(slash->database, "db");
}

// An absent password and an empty database name are accepted and come back as empty strings.
// Without options the charset is utf8mb4 and times are not local.
TEST(DatabaseDsn, SocketAndDefaults) {
  Result<Config> c = ParseDSN("root@unix(/run/db.sock)/");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->user, "root");
  EXPECT_EQ(c->password, "");
  EXPECT_EQ(c->unix_socket, "/run/db.sock");
  EXPECT_EQ(c->database, "");
  EXPECT_EQ(c->charset, "utf8mb4");
  EXPECT_FALSE(c->local_time);
  Result<Config> t = ParseDSN("u:x@tcp(db.example)/d?timeout=5s&loc=UTC");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->host, "db.example");
  // No port was written, so 3306 is filled in; "5s" becomes the whole number 5.
  EXPECT_EQ(t->port, 3306u);
  EXPECT_EQ(t->connect_timeout_seconds, 5);
}

TEST(DatabaseDsn, BracketedHosts) {
  struct Case {
    const char* dsn;
    const char* host;
    unsigned port;
  } cases[] = {
      {"u@tcp([::1]:3307)/d", "::1", 3307},
      {"u@tcp([::1])/d", "::1", 3306},
      {"u@tcp([fe80::1%25eth0]:1)/d", "fe80::1%25eth0", 1},
      {"u@tcp(::1:3307)/d", "::1", 3307},  // without brackets the last ":" starts the port
      {"u@tcp()/d", "127.0.0.1", 3306},
  };
  for (const Case& c : cases) {
    Result<Config> got = ParseDSN(c.dsn);
    ASSERT_TRUE(got) << c.dsn << ": " << got.error().message();
    EXPECT_EQ(got->host, c.host) << c.dsn;
    EXPECT_EQ(got->port, c.port) << c.dsn;
  }
}

// The std::string literals matter here: a plain C string would end at the first NUL, and ParseDSN
// would see a shorter, valid DSN. "utf8%00x" holds no NUL in its raw text, so that row shows the
// options are percent-decoded before the control-byte check.
TEST(DatabaseDsn, RefusesWhatTheConnectionWouldCutOrMisread) {
  using namespace std::string_literals;
  const std::pair<std::string, const char*> cases[] = {
      {"u:p@tcp(db\0.evil:3306)/ROBOT"s, "DSN: the host holds a control byte"},
      {"u:p@tcp(db\n:3306)/ROBOT"s, "DSN: the host holds a control byte"},
      {"u:p@tcp([db\0.evil]:3306)/ROBOT"s, "DSN: the host holds a control byte"},
      {"u\0root:p@tcp(db:3306)/ROBOT"s, "DSN: the user holds a control byte"},
      {"u:p@unix(/run/db.sock\0x)/ROBOT"s, "DSN: the socket path holds a control byte"},
      {"u:p@tcp(db:3306)/ROBOT\0mysql"s, "DSN: the database name holds a control byte"},
      {"u:p@tcp(db:3306)/ROB\x7fOT"s, "DSN: the database name holds a control byte"},
      {"u:p@tcp(db:3306)/ROBOT?charset=utf8%00x"s, "DSN: the charset holds a control byte"},
      {"u:s3cret\0tail@tcp(db:3306)/ROBOT"s, "DSN: the password holds a NUL byte"},
      {"u@tcp([::1)/d"s, "DSN: the host's \"[\" is not closed"},
      {"u@tcp([::1]3306)/d"s, "DSN: no \":\" after the host's \"]\""},
      {"u@tcp([::1]:)/d"s, "DSN: the port is not a number from 1 to 65535"},
      {"u@tcp([]:3306)/d"s, "DSN: no host"},
  };
  for (const auto& [dsn, error] : cases) {
    Result<Config> got = ParseDSN(dsn);
    // The expected error names the case on failure, as several of these DSNs hold bytes that print
    // badly.
    ASSERT_FALSE(got) << error;
    EXPECT_EQ(got.error().message(), error);
  }
  // Other control bytes in a password pass to the server as they are.
  Result<Config> tab = ParseDSN("u:a\tb@tcp(db:3306)/ROBOT");
  ASSERT_TRUE(tab) << tab.error().message();
  EXPECT_EQ(tab->password, "a\tb");
}

TEST(DatabaseDsn, ErrorsNeverQuoteThePassword) {
  const char* bad[] = {
      "robot:s3cret-pw",                          // no @
      "robot:s3cret-pw@tcp(127.0.0.1:3306)",      // no /
      "robot:s3cret-pw@tcp(127.0.0.1:99999)/db",  // port
      "robot:s3cret-pw@udp(127.0.0.1:3306)/db",   // protocol
      "robot:s3cret-pw@tcp(127.0.0.1:3306)/db?sql_mode=x",
      "robot:s3cret-pw@tcp(127.0.0.1:3306)/db?loc=Mars",
      "robot:s3cret-pw@tcp(127.0.0.1:3306)/db?charset=%zz",
      "robot:s3cret-pw@tcp(:3306)/db",
      "robot:s3cret-pw@tcp(h)/db?timeout=2185146119",  // more seconds than an int holds
  };
  for (const char* dsn : bad) {
    Result<Config> c = ParseDSN(dsn);
    ASSERT_FALSE(c) << dsn;
    EXPECT_EQ(c.error().message().find("s3cret"), std::string::npos) << c.error().message();
    // rfind with position 0 matches only at the start, so this checks the prefix "DSN: ".
    EXPECT_EQ(c.error().message().rfind("DSN: ", 0), 0u) << c.error().message();
  }
}

}  // namespace
}  // namespace tallowin::database
