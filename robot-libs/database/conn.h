// One connection to the server with its prepared statements (internal to
// the database layer).
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "robot-libs/database/dsn.h"
#include "robot-libs/utils/error.h"

namespace tallowin::database {

class Conn {
 public:
  static Result<std::unique_ptr<Conn>> Open(const Config& config);
  ~Conn();

  MYSQL* mysql() { return mysql_; }
  const Config& config() const { return *config_; }
  bool bulk_supported() const { return bulk_; }
  // A connection whose link to the server failed is not given back to the pool.
  bool broken() const { return broken_; }
  bool in_transaction = false;

  // A prepared statement for the text, made once per connection.
  Result<MYSQL_STMT*> Prepare(const std::string& sql);
  // The error of a failed statement, which is dropped from the cache.
  Error StmtError(MYSQL_STMT* stmt, const std::string& sql);
  // The error of the connection's last failed call.
  Error ConnError();
  // A plain statement without parameters, as text.
  Error Run(const std::string& sql);

 private:
  Conn() = default;
  void NoteBroken(unsigned code);

  MYSQL* mysql_ = nullptr;
  const Config* config_ = nullptr;
  bool bulk_ = false;
  bool broken_ = false;
  std::unordered_map<std::string, MYSQL_STMT*> stmts_;
};

}  // namespace tallowin::database
