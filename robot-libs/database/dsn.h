// Database settings: where the server is, the account, and the pool limits.
#pragma once

#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::database {

struct Config {
  std::string user;
  std::string password;  // never logged, printed or put in an error
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string unix_socket;  // when set, the socket is used instead of host and port
  std::string database;
  std::string charset = "utf8mb4";
  // DATETIME values are the process's local civil time (loc=Local) rather
  // than UTC.
  bool local_time = false;
  int connect_timeout_seconds = 10;
  // Pool limits: connections kept idle, and open at most (0: no limit).
  int max_idle = 2;
  int max_open = 0;
  // Appended to CREATE TABLE, e.g. "ENGINE=InnoDB DEFAULT CHARSET=utf8".
  std::string table_options;
};

// A host written in brackets ("[::1]", as an IPv6 address is beside a
// port) without them; any other host as it is.
std::string_view UnbracketHost(std::string_view host);

// Refuses settings the connection API would cut short: it takes C strings,
// so a NUL in the account, the password, the host, the socket, the database
// or the charset would end the text there (and "db\0.evil" reach "db").
// Names the setting, never its value.
Error CheckConnectionTexts(const Config& c);

// Reads a data source name of the MySQL drivers' form:
//   user:password@tcp(host:port)/database?charset=utf8&parseTime=True&loc=Local
//   user:password@unix(/path/to/socket)/database
// The password runs from the first ":" to the last "@". Parameters known:
// charset, parseTime (times are always read as times), loc (UTC or Local)
// and timeout (e.g. "5s"); any other is an error. An IPv6 host is written
// in brackets ("tcp([::1]:3306)"), which the host is read without. Control
// bytes in the account, host, socket, database or charset and a NUL in the
// password are refused. Error texts never quote the DSN, which holds the
// password.
Result<Config> ParseDSN(std::string_view dsn);

}  // namespace tallowin::database
