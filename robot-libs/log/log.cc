/*
 * Routes each log entry to hooks and to a text output. NewLogger picks the mode once: a process
 * that isService recognises goes through Setup, which installs a JournalHook and turns the text
 * output off, while others get the numbered text layout on standard error. Logger::Log then builds
 * an Entry and, under one mutex that also guards the formatter, descriptor and hook list, fires
 * the hooks first and writes the formatted line second. The two formatters share the time, level
 * and quoting helpers, and GetLogger holds the one process-wide instance that the free functions
 * use.
 */
#include "robot-libs/log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "robot-libs/utils/fatal.h"

namespace tallowin::log {
namespace {

constexpr const char* kJournalUnavailable = "Journal not available but user requests we log to it. Ignoring";

std::chrono::system_clock::time_point Now(const Clock& clock) {
  // An empty Clock falls back to the system clock, so a caller can supply fixed times without the
  // formatters knowing.
  return clock ? clock() : std::chrono::system_clock::now();
}

// Local date and time to the second, date and time joined by sep; tm and
// nanos receive the broken-down time and the nanoseconds past the second.
std::string LocalDateTime(std::chrono::system_clock::time_point t, char sep, std::tm* tm, long* nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1000000000;
  long long rem = ns % 1000000000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ns,
  // secs is 0 and rem is -1; the correction gives secs -1 and rem 999999999, which keeps nanos
  // within 0 to 999999999.
  if (rem < 0) {
    rem += 1000000000;
    --secs;
  }
  *nanos = static_cast<long>(rem);
  const std::time_t whole = static_cast<std::time_t>(secs);
  localtime_r(&whole, tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d%c%02d:%02d:%02d", tm->tm_year + 1900, tm->tm_mon + 1,
                        tm->tm_mday, sep, tm->tm_hour, tm->tm_min, tm->tm_sec);
  return std::string(buf, static_cast<size_t>(n));
}

// "YYYY-MM-DD HH:MM:SS" in local time, then "." and the sub-second digits
// without trailing zeros when there are any.
std::string LocalTimeText(std::chrono::system_clock::time_point t) {
  std::tm tm{};
  long nanos;
  std::string out = LocalDateTime(t, ' ', &tm, &nanos);
  if (nanos != 0) {
    char frac[16];
    // Padding to nine digits keeps leading zeros significant: 5000 ns becomes "000005000" and is
    // trimmed to ".000005". As nanos is not zero here, a non-zero digit remains after the trim.
    std::snprintf(frac, sizeof(frac), "%09ld", nanos);
    std::string digits(frac);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out;
}

// RFC 3339 local time to the second: "2006-01-02T15:04:05+07:00" ("Z" at UTC).
std::string Rfc3339Text(std::chrono::system_clock::time_point t) {
  std::tm tm{};
  long nanos;
  std::string out = LocalDateTime(t, 'T', &tm, &nanos);
  // Seconds east of UTC. An offset of -12600 gives sign '-', then 12600 / 3600 = 3 and 1800 / 60 =
  // 30, so the suffix is "-03:30". The sign is taken off first so that neither part prints its own
  // minus.
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

std::string LowerLevelName(Level level) {
  switch (level) {
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarn: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  // Reached only by a number cast to Level that matches no enumerator.
  return "unknown";
}

// Accepts only a small set of characters bare. An empty string is quoted so that the pair still
// shows a value, as in msg="", and a space or '=' forces quotes so that it cannot be read as the
// end of a pair. The RFC 3339 time is quoted because of its colons.
bool NeedsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}

void AppendValue(std::string& out, const std::string& s) {
  if (!NeedsQuotes(s)) {
    out += s;
    return;
  }
  out.push_back('"');
  // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be negative
  // and pass the c < 0x20 test. As it is, UTF-8 text is copied through unchanged, while a control
  // byte such as 0x1b becomes \x1b.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Continues after a short write from where it stopped and retries when a signal interrupts it. Any
// other failure drops the rest of the bytes silently, since the logger has no further place to
// report it.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string LevelText(Level level) {
  // The shared lower-case name is "warning", which would come out as "WARNING"; the text layout
  // uses the short form.
  if (level == Level::kWarn) return "WARN";
  std::string name = LowerLevelName(level);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}

CustomFormatter::CustomFormatter(Clock clock) : clock_(std::move(clock)) {}

std::string CustomFormatter::Format(const Entry& entry) {
  std::string line = LocalTimeText(Now(clock_));
  // The number advances only when a line is formatted, so entries that go to hooks alone do not
  // use one up. The atomic increment gives concurrent callers of one formatter distinct numbers.
  const int32_t number = ++counter_;  // wraps, never overflows
  line += ' ';
  line += std::to_string(number);
  line += " [";
  line += LevelText(entry.level);
  line += "] ";
  line += entry.message;
  auto file = entry.fields.find("CODE_FILE");
  auto code_line = entry.fields.find("CODE_LINE");
  // The location is written only when both fields are present; other fields do not appear in this
  // layout.
  if (file != entry.fields.end() && code_line != entry.fields.end()) {
    line += ' ';
    line += file->second;
    line += ':';
    line += code_line->second;
  }
  line += '\n';
  return line;
}

KeyValueFormatter::KeyValueFormatter(Clock clock) : clock_(std::move(clock)) {}

std::string KeyValueFormatter::Format(const Entry& entry) {
  std::string line = "time=";
  AppendValue(line, Rfc3339Text(Now(clock_)));
  line += " level=";
  line += LowerLevelName(entry.level);
  line += " msg=";
  AppendValue(line, entry.message);
  for (const auto& [name, value] : entry.fields) {
    line += ' ';
    line += name;
    line += '=';
    AppendValue(line, value);
  }
  line += '\n';
  return line;
}

char stringifyOp(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return '_';
}

std::string stringifyKey(const std::string& name) {
  std::string key(name.size(), '_');
  std::transform(name.begin(), name.end(), key.begin(), stringifyOp);
  // Only the first underscore goes: "_foo-bar" becomes "FOO_BAR", but "__x" becomes "_X". An empty
  // name stays empty.
  if (!key.empty() && key[0] == '_') key.erase(0, 1);
  return key;
}

Fields stringifyEntries(const Fields& fields) {
  Fields out;
  // Different names can map to one key, and the last in map order wins: "a-b" and "a_b" both
  // become "A_B", and the value of "a_b" is kept because '-' sorts before '_'.
  for (const auto& [name, value] : fields) out[stringifyKey(name)] = value;
  return out;
}

int JournalPriority(Level level) {
  switch (level) {
    case Level::kPanic: return static_cast<int>(journal::Priority::kEmerg);
    case Level::kFatal: return static_cast<int>(journal::Priority::kCrit);
    case Level::kError: return static_cast<int>(journal::Priority::kErr);
    case Level::kWarn: return static_cast<int>(journal::Priority::kWarning);
    case Level::kInfo: return static_cast<int>(journal::Priority::kInfo);
    case Level::kDebug: return static_cast<int>(journal::Priority::kDebug);
    case Level::kTrace: break;
  }
  return -1;
}

JournalHook::JournalHook(std::string socket_path) : writer_(std::move(socket_path)) {}

std::vector<Level> JournalHook::Levels() const {
  return {Level::kPanic, Level::kFatal, Level::kError, Level::kWarn, Level::kInfo, Level::kDebug, Level::kTrace};
}

Error JournalHook::Fire(const Entry& entry) {
  int priority = JournalPriority(entry.level);
  // The check must precede the cast, as -1 is no journal priority. Trace is in Levels() but ends
  // here with an error; Logger::Log drops trace entries before they reach a hook.
  if (priority < 0) return tallowin::Errorf("no journal priority for level %s", LowerLevelName(entry.level).c_str());
  return writer_.Send(entry.message, static_cast<journal::Priority>(priority), stringifyEntries(entry.fields));
}

Logger::Logger(LoggerOptions options)
    : options_(std::move(options)),
      formatter_(std::make_unique<KeyValueFormatter>(options_.clock)),
      out_fd_(options_.stderr_fd) {}

Logger::~Logger() = default;

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::lock_guard<std::mutex> lock(mu_);
  formatter_ = std::move(formatter);
}

void Logger::SetOutput(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  out_fd_ = fd;
}

void Logger::AddHook(std::unique_ptr<Hook> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hooks_.push_back(std::move(hook));
}

bool Logger::journal_mode() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Judged by the hook list alone, so a hook of any kind added through AddHook makes this true.
  return !hooks_.empty();
}

void Logger::Log(Level level, std::string message, Fields fields) {
  if (!Enabled(level)) return;
  Entry entry{level, std::move(message), std::move(fields)};
  // Held across hooks and output so that entries from several threads neither interleave nor
  // change order between the two. The mutex is not recursive: a hook or formatter that logs to
  // this same logger would deadlock.
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& hook : hooks_) {
    auto levels = hook->Levels();
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) continue;
    // Reported on options_.stderr_fd rather than out_fd_, which is -1 in journal mode. One failing
    // hook stops neither the remaining hooks nor the text output.
    if (Error err = hook->Fire(entry)) WriteAll(options_.stderr_fd, "log entry lost: " + err.message() + "\n");
  }
  if (out_fd_ >= 0) {
    // What the process wrote to standard output before this entry comes
    // first where both streams go to one place.
    std::fflush(stdout);
    WriteAll(out_fd_, formatter_->Format(entry));
  }
}

bool isService(const std::string& cgroup_path) {
  struct stat st;
  if (::stat(cgroup_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream in(cgroup_path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  std::string text = content.str();
  const char* space = " \t\n\v\f\r";
  // Trailing white space is cut first because the file normally ends in a newline. Only the end of
  // the whole text counts: "0::/system.slice/robot.service\n" matches, while a path continuing
  // below the service does not.
  size_t end = text.find_last_not_of(space);
  if (end == std::string::npos) return false;
  text.erase(end + 1);
  const std::string suffix = ".service";
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Setup(Logger& logger) {
  const std::string& socket = logger.options().journal_socket;
  if (!journal::Available(socket)) {
    // Nothing has been switched yet, so the warning still goes to the logger's current output.
    logger.Log(Level::kWarn, kJournalUnavailable);
    return;
  }
  logger.AddHook(std::make_unique<JournalHook>(socket));
  // The hook is in place before the text output goes off, so no entry logged in between is lost.
  // The message that follows therefore reaches the hook and not standard error.
  logger.SetOutput(-1);
  logger.Log(Level::kInfo, "Journal logging enabled");
}

std::unique_ptr<Logger> NewLogger(LoggerOptions options) {
  auto logger = std::make_unique<Logger>(options);
  if (isService(options.cgroup_path)) {
    // The formatter is left alone on this path: if Setup cannot reach the journal, the service
    // keeps the key=value layout on standard error.
    Setup(*logger);
  } else {
    logger->SetFormatter(std::make_unique<CustomFormatter>(options.clock));
  }
  return logger;
}

Logger& GetLogger() {
  // Never destroyed: entries logged while the process ends still find it.
  static Logger* const logger = NewLogger().release();
  return *logger;
}

Fields WithLoc(const std::source_location& loc) {
  if (loc.file_name() == nullptr || loc.file_name()[0] == '\0') Fatal("Can't get caller info");
  return {{"CODE_FILE", loc.file_name()}, {"CODE_LINE", std::to_string(loc.line())}};
}

void PanicAt(const std::source_location& loc, std::string message) {
  GetLogger().Log(Level::kPanic, std::move(message), WithLoc(loc));
  Fatal("");
}

void PrintlnAt(const std::source_location& loc, const std::string& joined) {
  GetLogger().Log(Level::kInfo, joined, WithLoc(loc));
}

// Still logs an entry, with an empty message and the caller's location.
void Println(std::source_location loc) { PrintlnAt(loc, ""); }

}  // namespace tallowin::log
