/*
 * Runs the logger in both of its modes and checks what a reader of the log would see. NewLogger
 * picks the mode from the cgroup file and the journal socket named in LoggerOptions: text lines on
 * a file descriptor, or records to the journal. OutputFile stands for standard error and
 * JournalSocket for the journal, so most tests build a private logger with its own entry counter.
 * The process-logger tests share one logger instead and redirect descriptor 2 around their calls.
 */
#include "robot-libs/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "robot-libs/utils/fatal.h"
#include "tests/support/pki.h"
#include "tests/unit/robot-libs/journal/journal_socket.h"

namespace tallowin::log {
namespace {

using testing::JournalSocket;
using testing::MakeTempDir;

constexpr const char* kThisFile = "tests/unit/robot-libs/log/log_test.cc";
// The fraction is optional and must end in a non-zero digit, as trailing zeros are dropped. Its
// parentheses are a capture group, which shifts the numbers of groups in patterns built on this
// one.
constexpr const char* kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d*[1-9])?)";

// A file standing in for standard error.
class OutputFile {
 public:
  OutputFile() : path_(MakeTempDir() + "/stderr") {
    fd_ = ::open(path_.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~OutputFile() { ::close(fd_); }
  int fd() const { return fd_; }
  // Opens the file anew, so reading does not move the offset the logger writes at.
  std::string Read() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int fd_;
};

// A final newline adds no empty element, so the size is the number of lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned.
std::string WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path) << content;
  return path;
}

// A text-mode logger (no cgroup file) writing to out.
std::unique_ptr<Logger> TextLogger(const OutputFile& out, Clock clock = {}) {
  LoggerOptions o;
  o.cgroup_path = MakeTempDir() + "/missing";
  o.stderr_fd = out.fd();
  o.clock = std::move(clock);
  return NewLogger(o);
}

TEST(LoggerText, LineLayoutCounterLevelsAndCaller) {
  OutputFile out;
  auto logger = TextLogger(out);
  ASSERT_FALSE(logger->journal_mode());
  // Expected locations are counted from here, so the log calls below must stay on consecutive
  // lines.
  const int line = __LINE__ + 1;
  logger->Logf(Level::kInfo, "hello %d", 5);
  logger->Logf(Level::kWarn, "careful %s", std::string("now"));
  logger->Logf(Level::kDebug, "hidden %d", 1);
  logger->Log(Level::kTrace, "hidden too");
  // The argument holds "%s" to show that formatted text is not formatted again.
  logger->Logf(Level::kError, "failed: %s", "x%sy");
  logger->Log(Level::kFatal, "no location\nsecond line");

  auto lines = Lines(out.Read());
  // Four entries make five lines, since the fatal message spans two. Debug and trace entries are
  // dropped and use up no number, which is why the error below is entry 3.
  ASSERT_EQ(lines.size(), 5u) << out.Read();
  const std::string loc = std::string(" ") + kThisFile + ":";
  const std::vector<std::string> want = {
      std::string(kTime) + R"( 1 \[INFO\] hello 5)" + loc + std::to_string(line),
      std::string(kTime) + R"( 2 \[WARN\] careful now)" + loc + std::to_string(line + 1),
      std::string(kTime) + R"( 3 \[ERROR\] failed: x%sy)" + loc + std::to_string(line + 4),
      std::string(kTime) + R"( 4 \[FATAL\] no location)",
      "second line",
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i]))) << lines[i] << "\n  vs " << want[i];
  }
}

TEST(LoggerText, LevelTexts) {
  const std::vector<std::pair<Level, std::string>> cases = {
      {Level::kPanic, "PANIC"}, {Level::kFatal, "FATAL"}, {Level::kError, "ERROR"}, {Level::kWarn, "WARN"},
      {Level::kInfo, "INFO"},   {Level::kDebug, "DEBUG"}, {Level::kTrace, "TRACE"}, {static_cast<Level>(42), "UNKNOWN"},
  };
  // A value outside the enum still gets a text instead of failing.
  for (const auto& [level, text] : cases) EXPECT_EQ(LevelText(level), text);
}

TEST(LoggerText, SubSecondDigits) {
  const auto whole = std::chrono::system_clock::from_time_t(1700000000);
  std::time_t t = 1700000000;
  std::tm tm{};
  // The expected text is built in local time like the formatter's, so the test holds in any time
  // zone.
  localtime_r(&t, &tm);
  char local[32];
  std::strftime(local, sizeof(local), "%Y-%m-%d %H:%M:%S", &tm);

  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {std::chrono::nanoseconds(0), ""},
      {std::chrono::milliseconds(500), ".5"},
      {std::chrono::nanoseconds(123456789), ".123456789"},
      {std::chrono::microseconds(1), ".000001"},
  };
  for (const auto& [frac, suffix] : cases) {
    auto at = whole + std::chrono::duration_cast<std::chrono::system_clock::duration>(frac);
    // A new formatter for each case restarts its counter, so each line carries the number 1.
    CustomFormatter f([at] { return at; });
    EXPECT_EQ(f.Format({Level::kInfo, "m", {}}), std::string(local) + suffix + " 1 [INFO] m\n");
  }
}

TEST(LoggerText, ConcurrentLinesStayWholeAndNumberedOnce) {
  OutputFile out;
  auto logger = TextLogger(out);
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because t changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) logger->Logf(Level::kInfo, "thread %d entry %d", t, i);
    });
  }
  for (auto& th : threads) th.join();

  const std::regex re(std::string(kTime) + R"( (\d+) \[INFO\] thread \d entry \d+ )" + kThisFile + R"(:\d+)");
  std::set<int> numbers;
  for (const auto& l : Lines(out.Read())) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, re)) << l;
    // Group 1 is the optional fraction inside kTime, so the entry number is group 2.
    numbers.insert(std::stoi(m[2]));
  }
  // A set drops repeats, so 1600 distinct numbers from 1 to 1600 prove that none was skipped or
  // given twice.
  ASSERT_EQ(numbers.size(), size_t(kThreads * kEach));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kEach);
}

// Where standard output and the log go to one file, what was written to
// standard output before an entry (still in its buffer: no newline) comes
// before that entry.
TEST(LoggerText, StandardOutputBeforeAnEntryComesFirst) {
  OutputFile out;
  auto logger = TextLogger(out);
  // Empties the buffer first, so earlier test output does not land in the file once descriptor 1
  // is switched.
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(out.fd(), 1);
  std::printf("result");
  logger->Log(Level::kInfo, "after");
  // Flushes before descriptor 1 is restored; text still buffered would otherwise go to the real
  // standard output.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::string text = out.Read();
  EXPECT_EQ(text.rfind("result", 0), 0u) << text;
  EXPECT_NE(text.find("after"), std::string::npos) << text;
}

// The package functions go to the process logger on standard error.
TEST(ProcessLogger, FunctionsWriteThroughStandardError) {
  // In journal mode the process logger writes its entries to the journal, so there would be
  // nothing to read here.
  if (GetLogger().journal_mode()) GTEST_SKIP() << "this process runs as a service";
  OutputFile out;
  int saved = ::dup(2);
  ::dup2(out.fd(), 2);
  const int line = __LINE__ + 1;
  Infof("hello %d", 5);
  Debugf("hidden %d", 1);
  Printf("%s|%5.2f", std::string_view("pi"), 3.14159);
  Println("a", 3);
  Println("x", true, 2.5, std::string("y"));
  // With no arguments the message is empty, but the entry is still written with its number and
  // location.
  Println();
  ::dup2(saved, 2);
  ::close(saved);

  auto lines = Lines(out.Read());
  ASSERT_EQ(lines.size(), 5u) << out.Read();
  const std::vector<std::pair<std::string, int>> want = {
      {"hello 5", line}, {"pi\\| 3.14", line + 2}, {"a 3", line + 3}, {"x true 2.5 y", line + 4}, {"", line + 5}};
  // The process logger may have written entries in earlier tests, so only the steps from the first
  // number are checked. The dropped debug entry must leave no gap.
  int first = -1;
  for (size_t i = 0; i < want.size(); ++i) {
    std::smatch m;
    const std::regex re(std::string(kTime) + R"( (\d+) \[INFO\] )" + want[i].first + " " + kThisFile + ":" +
                        std::to_string(want[i].second));
    ASSERT_TRUE(std::regex_match(lines[i], m, re)) << lines[i];
    if (i == 0) first = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[2]), first + int(i));
  }
}

TEST(ProcessLoggerDeathTest, PanicfRunsExitHooksAndExitsWithTwo) {
  // The threadsafe style starts the test binary again for the child instead of only forking, which
  // matters because other tests here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (GetLogger().journal_mode()) GTEST_SKIP() << "this process runs as a service";
  // The pattern fixes the order: the panic entry is written first, then the exit hook runs, then
  // the process ends with status 2.
  EXPECT_EXIT(
      {
        RegisterExitHook([] { (void)!::write(2, "hook ran\n", 9); });
        Panicf("boom %d", 1);
      },
      ::testing::ExitedWithCode(2),
      "^[[:print:]]* \\[PANIC\\] boom 1 tests/unit/robot-libs/log/log_test\\.cc:[0-9]+\nhook ran\n$");
  // A default-constructed source_location names no caller, which WithLoc treats as fatal.
  EXPECT_EXIT(WithLoc(std::source_location{}), ::testing::ExitedWithCode(2), "^Can't get caller info\n$");
}

// Letters become upper case, bytes other than letters and digits become "_", and then one leading
// "_" is dropped. The accented letter is two bytes in UTF-8, so the last name first turns into
// "__T__" and ends as "_T__".
TEST(JournalNaming, StringifyKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"user-id", "USER_ID"},
      {"_x", "X"},
      {"CODE_FILE", "CODE_FILE"},
      {"CODE_LINE", "CODE_LINE"},
      {"a.b c9", "A_B_C9"},
      {"__x", "_X"},
      {"", ""},
      {"\xc3\xa9t\xc3\xa9", "_T__"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(stringifyKey(name), key) << name;
  EXPECT_EQ(stringifyEntries({{"user-id", "7"}, {"CODE_LINE", "3"}}), (Fields{{"USER_ID", "7"}, {"CODE_LINE", "3"}}));
}

// Only text that ends in ".service" counts, after trailing white space is removed. A service name
// further up the path, as in "inner", does not, and a path that cannot be read as a file gives
// false.
TEST(ServiceDetection, CgroupFile) {
  std::string dir = MakeTempDir();
  ::mkdir((dir + "/folder.service").c_str(), 0700);
  const std::vector<std::pair<std::string, bool>> cases = {
      {dir + "/missing", false},
      {dir + "/folder.service", false},
      {WriteFile(dir + "/svc", "0::/system.slice/tallowin.service\n \t\n"), true},
      {WriteFile(dir + "/bare", ".service"), true},
      {WriteFile(dir + "/scope", "0::/user.slice/user-1000.slice/session-2.scope\n"), false},
      {WriteFile(dir + "/inner", "0::/system.slice/a.service/sub\n"), false},
      {WriteFile(dir + "/empty", ""), false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(isService(path), want) << path;
}

// Everything for a logger that believes it runs as a service. The members are initialized in
// order, and cgroup needs dir. Declare the fixture before the logger, so that the descriptor in
// out stays open as long as the logger uses it.
struct JournalFixture {
  std::string dir = MakeTempDir();
  std::string cgroup = WriteFile(dir + "/cgroup", "0::/system.slice/tallowin.service\n");
  OutputFile out;

  std::unique_ptr<Logger> Make(const std::string& socket) {
    LoggerOptions o;
    o.cgroup_path = cgroup;
    o.journal_socket = socket;
    o.stderr_fd = out.fd();
    return NewLogger(o);
  }
};

TEST(LoggerJournal, SendsEntriesAndNothingToStandardError) {
  JournalFixture fx;
  JournalSocket journal(fx.dir + "/journal.sock");
  auto logger = fx.Make(journal.path());
  ASSERT_TRUE(logger->journal_mode());
  // NewLogger itself sends this record, so it has to be taken off the socket before the entries
  // below can be compared.
  EXPECT_EQ(journal.Receive(),
            (std::map<std::string, std::string>{{"MESSAGE", "Journal logging enabled"}, {"PRIORITY", "6"}}));

  const int line = __LINE__ + 1;
  logger->Logf(Level::kInfo, "hello %d", 5);
  EXPECT_EQ(
      journal.Receive(),
      (std::map<std::string, std::string>{
          {"MESSAGE", "hello 5"}, {"PRIORITY", "6"}, {"CODE_FILE", kThisFile}, {"CODE_LINE", std::to_string(line)}}));

  // Log adds no CODE_FILE or CODE_LINE, and the caller's field names arrive converted to journal
  // keys.
  logger->Log(Level::kWarn, "two\nlines", {{"user-id", "7"}, {"_x", "y"}});
  EXPECT_EQ(journal.Receive(), (std::map<std::string, std::string>{
                                   {"MESSAGE", "two\nlines"}, {"PRIORITY", "4"}, {"USER_ID", "7"}, {"X", "y"}}));

  const std::vector<std::pair<Level, std::string>> priorities = {
      {Level::kPanic, "0"}, {Level::kFatal, "2"}, {Level::kError, "3"}, {Level::kWarn, "4"}, {Level::kInfo, "6"}};
  for (const auto& [level, priority] : priorities) {
    logger->Log(level, "p");
    auto got = journal.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["PRIORITY"], priority);
  }
  // Debug entries are not sent at the default level, so their priority is checked through the
  // function alone.
  EXPECT_EQ(JournalPriority(Level::kDebug), 7);
  logger->Logf(Level::kDebug, "dropped %d", 1);
  logger->Log(Level::kInfo, "last");
  // Records arrive in order, so getting "last" next proves the debug entry was never sent.
  EXPECT_EQ((*journal.Receive())["MESSAGE"], "last");

  EXPECT_EQ(fx.out.Read(), "");
}

TEST(LoggerJournal, LostJournalIsReportedOnStandardError) {
  JournalFixture fx;
  auto journal = std::make_unique<JournalSocket>(fx.dir + "/journal.sock");
  auto logger = fx.Make(journal->path());
  ASSERT_TRUE(logger->journal_mode());
  // Closes and removes the socket after the logger chose journal mode, so the next entry has
  // nowhere to go.
  journal.reset();
  logger->Log(Level::kInfo, "into the void");
  EXPECT_TRUE(fx.out.Read().starts_with("log entry lost: journal send: ")) << fx.out.Read();
}

// A service whose journal cannot be reached logs key=value lines instead of the usual text layout.
// The warning comes from NewLogger, before the first entry, and the caller's location appears as
// fields.
TEST(LoggerJournal, UnreachableFallsBackToStandardError) {
  JournalFixture fx;
  auto logger = fx.Make(fx.dir + "/no-journal.sock");
  EXPECT_FALSE(logger->journal_mode());
  const int line = __LINE__ + 1;
  logger->Logf(Level::kInfo, "hello %s", "there");

  auto lines = Lines(fx.out.Read());
  ASSERT_EQ(lines.size(), 2u) << fx.out.Read();
  // The raw string needs its own delimiter, because the pattern contains a closing parenthesis
  // followed by a quote. "Z" covers machines that run in UTC.
  const std::string time = R"re(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")re";
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(time + R"re( level=warning msg="Journal not available but user requests we log to it\. Ignoring")re")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(time + R"re( level=info msg="hello there" CODE_FILE=)re" +
                                                    kThisFile + " CODE_LINE=" + std::to_string(line))))
      << lines[1];
}

}  // namespace
}  // namespace tallowin::log
