// The process-wide logger: one line per entry on standard error in the
// layout "%s %d [%s] %s %v:%v\n" (time, line number, level, message, caller's
// file and line), or the systemd journal when the process runs as a service.
//
// The format of the ...f functions is printf-style and checked at build time
// (see printf.h): it must be a constant of the caller; text from outside goes
// in as a value ("%s"), never as the format.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "robot-libs/journal/journal.h"
#include "robot-libs/log/printf.h"
#include "robot-libs/utils/error.h"

namespace tallowin::log {

// Levels, most severe first, numbered as the logging facility numbers them.
enum class Level : int { kPanic = 0, kFatal = 1, kError = 2, kWarn = 3, kInfo = 4, kDebug = 5, kTrace = 6 };

using Fields = std::map<std::string, std::string>;

// One log entry.
struct Entry {
  Level level = Level::kInfo;
  std::string message;
  Fields fields;
};

// The level's name as the text layout writes it ("WARN", "INFO", ...;
// "UNKNOWN" for a number without name).
std::string LevelText(Level level);

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Turns an entry into the bytes written for it.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Entry& entry) = 0;
};

// The text layout "<time> <n> [<LEVEL>] <message> <CODE_FILE>:<CODE_LINE>";
// `counter` numbers the lines from 1.
class CustomFormatter : public Formatter {
 public:
  explicit CustomFormatter(Clock clock = {});
  std::string Format(const Entry& entry) override;

 private:
  Clock clock_;
  std::atomic<int32_t> counter_{0};
};

// The layout used when no other is chosen: key=value pairs,
//   time="2006-01-02T15:04:05+07:00" level=warning msg="text" NAME=value
// with fields in name order and values quoted where they need it.
class KeyValueFormatter : public Formatter {
 public:
  explicit KeyValueFormatter(Clock clock = {});
  std::string Format(const Entry& entry) override;

 private:
  Clock clock_;
};

// Receives the entries of its levels besides the logger's own output.
class Hook {
 public:
  virtual ~Hook() = default;
  virtual std::vector<Level> Levels() const = 0;
  virtual Error Fire(const Entry& entry) = 0;
};

// Journal field naming: a-z upper-cased, A-Z and 0-9 kept, anything else "_";
// one leading "_" dropped.
char stringifyOp(char c);
std::string stringifyKey(const std::string& name);
Fields stringifyEntries(const Fields& fields);

// Journal priority of a level (trace has none: -1).
int JournalPriority(Level level);

// Sends every entry to the systemd journal.
class JournalHook : public Hook {
 public:
  explicit JournalHook(std::string socket_path = journal::kSocketPath);
  std::vector<Level> Levels() const override;
  Error Fire(const Entry& entry) override;

 private:
  journal::Writer writer_;
};

// Where a logger sends its entries; NewLogger picks one.
struct LoggerOptions {
  std::string cgroup_path = "/proc/self/cgroup";
  std::string journal_socket = journal::kSocketPath;
  int stderr_fd = 2;
  Clock clock;  // empty: the system clock
};

class Logger {
 public:
  // At level info, writing to options.stderr_fd in the key=value layout,
  // without hooks.
  explicit Logger(LoggerOptions options = {});
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetFormatter(std::unique_ptr<Formatter> formatter);
  // A descriptor to write to; -1 discards the text output.
  void SetOutput(int fd);
  void AddHook(std::unique_ptr<Hook> hook);

  // Entries below info (debug, trace) are dropped.
  bool Enabled(Level level) const { return level <= Level::kInfo; }
  void Log(Level level, std::string message, Fields fields = {});

  template <typename... Args>
  void Logf(Level level, FormatString<std::type_identity_t<Args>...> format, const Args&... args);

  // True once Setup switched the logger to the journal.
  bool journal_mode() const;
  const LoggerOptions& options() const { return options_; }

 private:
  void Write(const std::string& bytes);

  LoggerOptions options_;
  mutable std::mutex mu_;
  std::unique_ptr<Formatter> formatter_;
  int out_fd_;
  std::vector<std::unique_ptr<Hook>> hooks_;
};

// The largest control-group file read.
inline constexpr std::size_t kMaxCgroupFileSize = 64 << 10;

// True when the cgroup file exists, is a regular file of at most
// kMaxCgroupFileSize bytes, can be read and its content, trimmed, ends with
// ".service".
bool isService(const std::string& cgroup_path = "/proc/self/cgroup");

// Switches the logger to the journal at options().journal_socket; when the
// journal cannot be reached it warns and leaves the logger as it is.
void Setup(Logger& logger);

// The process logger, built on first use (once, also under concurrent
// first calls) and never replaced.
Logger& GetLogger();
// A logger in journal mode when isService, in the text layout otherwise.
std::unique_ptr<Logger> NewLogger(LoggerOptions options = {});

// CODE_FILE and CODE_LINE of loc; ends the process with "Can't get caller
// info" when loc carries no file.
Fields WithLoc(const std::source_location& loc);

template <typename... Args>
void Infof(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  GetLogger().Logf<Args...>(Level::kInfo, format, args...);
}
template <typename... Args>
void Printf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  GetLogger().Logf<Args...>(Level::kInfo, format, args...);
}
template <typename... Args>
void Errorf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  GetLogger().Logf<Args...>(Level::kError, format, args...);
}
template <typename... Args>
void Warnf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  GetLogger().Logf<Args...>(Level::kWarn, format, args...);
}
template <typename... Args>
void Debugf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  GetLogger().Logf<Args...>(Level::kDebug, format, args...);
}
// Logs at panic level, then ends the command abnormally (status 2) through
// the one fatal path; the message is not written a second time.
[[noreturn]] void PanicAt(const std::source_location& loc, std::string message);
template <typename... Args>
[[noreturn]] void Panicf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  PanicAt(format.loc(), Sprintf<Args...>(format, args...));
}

// The first value of Println, taken in its default text form together with
// the location of the call.
class PrintlnValue {
 public:
  template <typename T>
  PrintlnValue(const T& value,  // NOLINT(google-explicit-constructor)
               std::source_location loc = std::source_location::current())
      : text_(ToText(value)), loc_(loc) {}

  template <typename T>
  static std::string ToText(const T& value);
  const std::string& text() const { return text_; }
  const std::source_location& loc() const { return loc_; }

 private:
  std::string text_;
  std::source_location loc_;
};

// Println: the values in their default text form joined by single spaces,
// logged at info.
void PrintlnAt(const std::source_location& loc, const std::string& joined);
void Println(std::source_location loc = std::source_location::current());
template <typename... Rest>
void Println(PrintlnValue first, const Rest&... rest);

}  // namespace tallowin::log

#include "robot-libs/log/log_inl.h"
