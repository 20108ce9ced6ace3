/*
 * Gives a test a MariaDB database of its own and drops it afterwards, with the accounts the test
 * added. The constructor connects without a database to create one, then connects again with its
 * name in config_ and keeps that connection in db_. When either connection or the creation fails,
 * db_ stays null, which AddAccount and the destructor check first.
 */
#include "tests/support/mariadb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tallowin::testing {

std::string MariaDBSocket() {
  const char* sock = std::getenv("TALLOWIN_TEST_MARIADB");
  if (sock == nullptr || *sock == '\0') {
    ADD_FAILURE() << "TALLOWIN_TEST_MARIADB is not set: run scripts/test, or start the server with "
                     "eval \"$(scripts/test-mariadb start)\"";
    return "";
  }
  return sock;
}

TestDatabase::TestDatabase() {
  std::string sock = MariaDBSocket();
  if (sock.empty()) return;
  static std::atomic<int> counter{0};
  config_.user = "root";
  config_.unix_socket = sock;
  // The process id keeps parallel test processes apart and the counter the databases within one:
  // process 41 makes t41_0, then t41_1.
  std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  Result<std::unique_ptr<database::DB>> admin = database::DB::Open(config_);
  if (!admin) {
    ADD_FAILURE() << "cannot reach the test MariaDB at " << sock << ": " << admin.error().message();
    return;
  }
  if (Error e = (*admin)->Exec("DROP DATABASE IF EXISTS `" + name + "`")) ADD_FAILURE() << e.message();
  if (Error e = (*admin)->Exec("CREATE DATABASE `" + name + "`")) {
    ADD_FAILURE() << e.message();
    return;
  }
  config_.database = name;
  Result<std::unique_ptr<database::DB>> db = database::DB::Open(config_);
  if (!db) {
    ADD_FAILURE() << db.error().message();
    return;
  }
  db_ = std::move(*db);
}

Error TestDatabase::AddAccount(const std::string& user, const std::string& password) {
  if (db_ == nullptr) return Error("no test database");
  if (Error e = db_->Exec("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY '" + password + "'")) return e;
  // Noted before the grant, so that an account whose GRANT fails is still dropped by the
  // destructor.
  accounts_.push_back(user);
  return db_->Exec("GRANT ALL ON `" + config_.database + "`.* TO '" + user + "'@'localhost'");
}

TestDatabase::~TestDatabase() {
  if (db_ == nullptr) return;
  for (const std::string& user : accounts_) (void)db_->Exec("DROP USER IF EXISTS '" + user + "'@'localhost'");
  (void)db_->Exec("DROP DATABASE IF EXISTS `" + config_.database + "`");  // best effort on the way out
}

}  // namespace tallowin::testing
