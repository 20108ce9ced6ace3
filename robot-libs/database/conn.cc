#include "robot-libs/database/conn.h"

#include <errmsg.h>
#include <mariadb_com.h>

#include <mutex>

namespace tallowin::database {
namespace {

// Every session runs in strict mode, so a value that does not fit its
// column (a blob over 255 bytes in a tinyblob, text too long, a bad date)
// is an error rather than cut or changed, and in UTC.
constexpr const char kSessionSetup[] =
    "SET SESSION sql_mode='STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
    "NO_ENGINE_SUBSTITUTION', time_zone='+00:00'";

// The statements kept per connection before the cache starts again.
constexpr size_t kMaxStatements = 256;

Error FormatError(unsigned code, const char* state, const char* message) {
  return Errorf("Error %u (%s): %s", code, state, message);
}

}  // namespace

Result<std::unique_ptr<Conn>> Conn::Open(const Config& config) {
  if (Error e = CheckConnectionTexts(config)) return e;
  static std::once_flag library_once;
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  std::unique_ptr<Conn> c(new Conn());
  c->config_ = &config;
  c->mysql_ = mysql_init(nullptr);
  if (c->mysql_ == nullptr) return Error("database: no client (libmariadb.so.3 missing, or out of memory)");
  unsigned timeout = static_cast<unsigned>(config.connect_timeout_seconds);
  my_bool on = 1;
  my_bool off = 0;
  unsigned protocol = config.unix_socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  mysql_optionsv(c->mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_optionsv(c->mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(c->mysql_, MYSQL_SET_CHARSET_NAME, config.charset.c_str());
  mysql_optionsv(c->mysql_, MYSQL_INIT_COMMAND, kSessionSetup);
  mysql_optionsv(c->mysql_, MYSQL_REPORT_DATA_TRUNCATION, &on);
  mysql_optionsv(c->mysql_, MYSQL_OPT_RECONNECT, &off);
  // Nothing of this layer reads client files for the server.
  mysql_optionsv(c->mysql_, MYSQL_OPT_LOCAL_INFILE, &off);
  const char* host = config.unix_socket.empty() ? config.host.c_str() : nullptr;
  const char* socket = config.unix_socket.empty() ? nullptr : config.unix_socket.c_str();
  const char* db = config.database.empty() ? nullptr : config.database.c_str();
  if (mysql_real_connect(c->mysql_, host, config.user.c_str(), config.password.c_str(), db, config.port, socket,
                         CLIENT_FOUND_ROWS) == nullptr) {
    // The server's and the client's texts name the account, never the password.
    return Error::Wrap("database: connect: ", c->ConnError());
  }
  // MariaDB's bulk protocol (arrays of values for one statement).
  unsigned long caps = 0, ext = 0;
  if (mariadb_get_infov(c->mysql_, MARIADB_CONNECTION_SERVER_CAPABILITIES, &caps) == 0 &&
      mariadb_get_infov(c->mysql_, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &ext) == 0) {
    c->bulk_ = (caps & CLIENT_MYSQL) == 0 && (ext & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
  }
  return c;
}

Conn::~Conn() {
  for (auto& [sql, stmt] : stmts_) mysql_stmt_close(stmt);
  if (mysql_ != nullptr) mysql_close(mysql_);
}

void Conn::NoteBroken(unsigned code) {
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
      code == CR_CONN_HOST_ERROR || code == CR_COMMANDS_OUT_OF_SYNC) {
    broken_ = true;
  }
}

Error Conn::ConnError() {
  unsigned code = mysql_errno(mysql_);
  NoteBroken(code);
  return FormatError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

Error Conn::StmtError(MYSQL_STMT* stmt, const std::string& sql) {
  unsigned code = mysql_stmt_errno(stmt);
  NoteBroken(code);
  Error e = FormatError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
  auto it = stmts_.find(sql);
  if (it != stmts_.end() && it->second == stmt) {
    mysql_stmt_close(stmt);
    stmts_.erase(it);
  }
  return e;
}

Result<MYSQL_STMT*> Conn::Prepare(const std::string& sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  if (stmts_.size() >= kMaxStatements) {
    for (auto& [text, stmt] : stmts_) mysql_stmt_close(stmt);
    stmts_.clear();
  }
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (stmt == nullptr) return ConnError();
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error e = FormatError(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
    NoteBroken(mysql_stmt_errno(stmt));
    mysql_stmt_close(stmt);
    return e;
  }
  stmts_.emplace(sql, stmt);
  return stmt;
}

Error Conn::Run(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return ConnError();
  // A statement that returns rows has them read and dropped.
  if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  return Error();
}

}  // namespace tallowin::database
