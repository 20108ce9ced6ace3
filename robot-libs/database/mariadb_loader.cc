// MariaDB Connector/C, loaded when a command first opens a database.
//
// Only the robot's map import speaks to a database, and the client library
// pulls its own TLS libraries into the process; loading them at every
// start-up would slow every command. So the tool is not linked against
// libmariadb: these definitions of the functions the database layer uses
// load "libmariadb.so.3" on the first call and forward to it. When it cannot
// be loaded (the reason goes to standard error once), mysql_init gives no
// handle, which the layer reports, and the other calls fail harmlessly.
#include <mysql.h>

#include <cstdarg>
#include <mutex>

#include "robot-libs/utils/dynamic_library.h"

namespace {

void* Library() {
  static void* handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { handle = tallowin::OpenLibrary("libmariadb.so.3"); });
  return handle;
}

template <typename F>
F Function(const char* name) {
  void* h = Library();
  return h != nullptr ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

}  // namespace

// The function of the library with this one's name and type, bound once.
#define TALLOWIN_MARIADB_FN(name) static const auto fn = Function<decltype(&::name)>(#name)

extern "C" {

int STDCALL mysql_server_init(int argc, char** argv, char** groups) {
  TALLOWIN_MARIADB_FN(mysql_server_init);
  return fn != nullptr ? fn(argc, argv, groups) : 1;
}

MYSQL* STDCALL mysql_init(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_init);
  return fn != nullptr ? fn(mysql) : nullptr;
}

// Every option the layer sets takes one pointer. The signature is the
// library's own, with the enumeration as the last named parameter (an int
// on every ABI the library supports); clang warns about that form.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
int mysql_optionsv(MYSQL* mysql, enum mysql_option option, ...) {
  TALLOWIN_MARIADB_FN(mysql_optionsv);
  va_list ap;
  va_start(ap, option);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn != nullptr ? fn(mysql, option, arg) : 1;
}

my_bool mariadb_get_infov(MYSQL* mysql, enum mariadb_value value, void* arg, ...) {
  TALLOWIN_MARIADB_FN(mariadb_get_infov);
  return fn != nullptr ? fn(mysql, value, arg) : 1;
}

MYSQL* STDCALL mysql_real_connect(MYSQL* mysql, const char* host, const char* user, const char* passwd, const char* db,
                                  unsigned int port, const char* unix_socket, unsigned long clientflag) {
  TALLOWIN_MARIADB_FN(mysql_real_connect);
  return fn != nullptr ? fn(mysql, host, user, passwd, db, port, unix_socket, clientflag) : nullptr;
}

void STDCALL mysql_close(MYSQL* sock) {
  TALLOWIN_MARIADB_FN(mysql_close);
  if (fn != nullptr) fn(sock);
}

my_ulonglong STDCALL mysql_affected_rows(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_affected_rows);
  return fn != nullptr ? fn(mysql) : 0;
}

unsigned int STDCALL mysql_errno(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_errno);
  return fn != nullptr ? fn(mysql) : 2000;
}

const char* STDCALL mysql_error(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_error);
  return fn != nullptr ? fn(mysql) : "libmariadb.so.3 is not available";
}

const char* STDCALL mysql_sqlstate(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_sqlstate);
  return fn != nullptr ? fn(mysql) : "HY000";
}

int STDCALL mysql_ping(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_ping);
  return fn != nullptr ? fn(mysql) : 1;
}

int STDCALL mysql_real_query(MYSQL* mysql, const char* q, unsigned long length) {
  TALLOWIN_MARIADB_FN(mysql_real_query);
  return fn != nullptr ? fn(mysql, q, length) : 1;
}

MYSQL_RES* STDCALL mysql_store_result(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_store_result);
  return fn != nullptr ? fn(mysql) : nullptr;
}

MYSQL_FIELD* STDCALL mysql_fetch_fields(MYSQL_RES* res) {
  TALLOWIN_MARIADB_FN(mysql_fetch_fields);
  return fn != nullptr ? fn(res) : nullptr;
}

unsigned int STDCALL mysql_num_fields(MYSQL_RES* res) {
  TALLOWIN_MARIADB_FN(mysql_num_fields);
  return fn != nullptr ? fn(res) : 0;
}

void STDCALL mysql_free_result(MYSQL_RES* result) {
  TALLOWIN_MARIADB_FN(mysql_free_result);
  if (fn != nullptr) fn(result);
}

MYSQL_STMT* STDCALL mysql_stmt_init(MYSQL* mysql) {
  TALLOWIN_MARIADB_FN(mysql_stmt_init);
  return fn != nullptr ? fn(mysql) : nullptr;
}

int STDCALL mysql_stmt_prepare(MYSQL_STMT* stmt, const char* query, unsigned long length) {
  TALLOWIN_MARIADB_FN(mysql_stmt_prepare);
  return fn != nullptr ? fn(stmt, query, length) : 1;
}

my_bool STDCALL mysql_stmt_attr_set(MYSQL_STMT* stmt, enum enum_stmt_attr_type attr_type, const void* attr) {
  TALLOWIN_MARIADB_FN(mysql_stmt_attr_set);
  return fn != nullptr ? fn(stmt, attr_type, attr) : 1;
}

my_bool STDCALL mysql_stmt_bind_param(MYSQL_STMT* stmt, MYSQL_BIND* bnd) {
  TALLOWIN_MARIADB_FN(mysql_stmt_bind_param);
  return fn != nullptr ? fn(stmt, bnd) : 1;
}

my_bool STDCALL mysql_stmt_bind_result(MYSQL_STMT* stmt, MYSQL_BIND* bnd) {
  TALLOWIN_MARIADB_FN(mysql_stmt_bind_result);
  return fn != nullptr ? fn(stmt, bnd) : 1;
}

int STDCALL mysql_stmt_execute(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_execute);
  return fn != nullptr ? fn(stmt) : 1;
}

int STDCALL mysql_stmt_fetch(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_fetch);
  return fn != nullptr ? fn(stmt) : 1;
}

int STDCALL mysql_stmt_fetch_column(MYSQL_STMT* stmt, MYSQL_BIND* bind_arg, unsigned int column, unsigned long offset) {
  TALLOWIN_MARIADB_FN(mysql_stmt_fetch_column);
  return fn != nullptr ? fn(stmt, bind_arg, column, offset) : 1;
}

my_bool STDCALL mysql_stmt_free_result(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_free_result);
  return fn != nullptr ? fn(stmt) : 1;
}

my_bool STDCALL mysql_stmt_close(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_close);
  return fn != nullptr ? fn(stmt) : 1;
}

unsigned int STDCALL mysql_stmt_errno(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_errno);
  return fn != nullptr ? fn(stmt) : 2000;
}

const char* STDCALL mysql_stmt_error(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_error);
  return fn != nullptr ? fn(stmt) : "libmariadb.so.3 is not available";
}

const char* STDCALL mysql_stmt_sqlstate(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_sqlstate);
  return fn != nullptr ? fn(stmt) : "HY000";
}

unsigned long long STDCALL mysql_stmt_insert_id(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_insert_id);
  return fn != nullptr ? fn(stmt) : 0;
}

unsigned long STDCALL mysql_stmt_param_count(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_param_count);
  return fn != nullptr ? fn(stmt) : 0;
}

MYSQL_RES* STDCALL mysql_stmt_result_metadata(MYSQL_STMT* stmt) {
  TALLOWIN_MARIADB_FN(mysql_stmt_result_metadata);
  return fn != nullptr ? fn(stmt) : nullptr;
}

}  // extern "C"
