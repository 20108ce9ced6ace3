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

// Reads a data source name of the MySQL drivers' form:
//   user:password@tcp(host:port)/database?charset=utf8&parseTime=True&loc=Local
//   user:password@unix(/path/to/socket)/database
// The password runs from the first ":" to the last "@". Parameters known:
// charset, parseTime (times are always read as times), loc (UTC or Local)
// and timeout (e.g. "5s"); any other is an error. Error texts never quote
// the DSN, which holds the password.
Result<Config> ParseDSN(std::string_view dsn);

}  // namespace tallowin::database
