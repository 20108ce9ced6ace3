// The tests' MariaDB server (started by scripts/test, or by hand with
// scripts/test-mariadb): each TestDatabase is a database of its own on it,
// dropped when the test ends. Without the server the test fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "robot-libs/database/db.h"
#include "robot-libs/database/dsn.h"

namespace tallowin::testing {

// The server's socket from TALLOWIN_TEST_MARIADB, or "" (with a test
// failure recorded) when it is not set.
std::string MariaDBSocket();

class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();

  // False (and the test failed) when the server is missing.
  bool ok() const { return db_ != nullptr; }
  database::DB& db() { return *db_; }
  const database::Config& config() const { return config_; }
  const std::string& name() const { return config_.database; }
  // An account "<user>'@'localhost" with every right on this database,
  // dropped with it.
  [[nodiscard]] Error AddAccount(const std::string& user, const std::string& password);

 private:
  database::Config config_;
  std::vector<std::string> accounts_;
  std::unique_ptr<database::DB> db_;
};

}  // namespace tallowin::testing
