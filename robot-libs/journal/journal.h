// A writer of the systemd journal's native protocol: one datagram per record
// on the journal's Unix socket, each field "NAME=value\n", or, for values that
// hold a line break, "NAME\n", the value's length as 64-bit little-endian, the
// value and "\n". A record too large for one datagram travels in a sealed
// memory file whose descriptor is passed over the socket.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::journal {

inline constexpr const char* kSocketPath = "/run/systemd/journal/socket";

// Syslog priorities as the journal records them.
enum class Priority : int {
  kEmerg = 0,
  kAlert = 1,
  kCrit = 2,
  kErr = 3,
  kWarning = 4,
  kNotice = 5,
  kInfo = 6,
  kDebug = 7,
};

// True when a datagram socket can be connected to socket_path.
bool Available(const std::string& socket_path = kSocketPath);

// A field name the journal accepts from a client: 1 to 64 characters of
// A-Z, 0-9 and "_", not starting with "_" or a digit.
bool ValidFieldName(std::string_view name);

// Appends one field in the native layout.
void AppendField(std::string& out, std::string_view name, std::string_view value);

// The record's bytes: MESSAGE, PRIORITY, then vars in name order. Fails on
// a name the journal would not accept.
Result<std::string> Encode(std::string_view message, Priority priority, const std::map<std::string, std::string>& vars);

// Sends records to one journal socket; safe to share between threads.
class Writer {
 public:
  explicit Writer(std::string socket_path = kSocketPath);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Error Send(std::string_view message, Priority priority, const std::map<std::string, std::string>& vars);

 private:
  Error SendBytes(const std::string& record);
  Error SendAsMemoryFile(const std::string& record);

  std::string path_;
  std::mutex mu_;
  int fd_ = -1;
};

}  // namespace tallowin::journal
