// Small shared functions: Map, All, OnceValue, CalculateFileMD5, Must, the
// end on an allocation failure, TempFile, reading files, ParseWholeJson,
// ValidUtf8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <thread>

#include "robot-libs/algorithm/algorithm.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/fatal.h"
#include "robot-libs/utils/json.h"
#include "robot-libs/utils/md5.h"
#include "robot-libs/utils/once.h"
#include "robot-libs/utils/standard_output.h"
#include "robot-libs/utils/temp_file.h"
#include "robot-libs/utils/text.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"

namespace tallowin {
namespace {

TEST(Algorithm, MapAndAll) {
  std::vector<int> empty;
  EXPECT_TRUE(Map(empty, [](int x) { return x * 2; }).empty());
  EXPECT_TRUE(All(empty, [](int) { return false; }));
  std::vector<int> xs{1, 2, 3};
  EXPECT_EQ(Map(xs, [](int x) { return std::to_string(x); }), (std::vector<std::string>{"1", "2", "3"}));
  int seen = 0;
  EXPECT_FALSE(All(xs, [&](int x) {
    ++seen;
    return x < 2;
  }));
  EXPECT_EQ(seen, 2);  // stops at the first item that fails
}

TEST(ParseWholeJson, ReadsTheWholeTextOrNothing) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* dumped;  // null: refused
  } cases[] = {
      {R"({"b":1,"a":[2]})", R"({"a":[2],"b":1})"},
      {"  [1] \n", "[1]"},
      {"[1]\0junk"s, nullptr},
      {"[1]\0"s, nullptr},
      {"\0"s, nullptr},
      {"\"a\0b\""s, nullptr},
      {"[1] 2", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    nlohmann::json quiet = ParseWholeJson(c.text, /*allow_exceptions=*/false);
    EXPECT_EQ(quiet.is_discarded(), c.dumped == nullptr) << c.text;
    if (c.dumped != nullptr) {
      EXPECT_EQ(quiet.dump(), c.dumped);
      EXPECT_EQ(ParseWholeJson(c.text).dump(), c.dumped);
    } else {
      EXPECT_THROW((void)ParseWholeJson(c.text), nlohmann::json::parse_error) << c.text;
    }
  }
  try {
    (void)ParseWholeJson("[1]\0junk"s);
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::parse_error& e) {
    EXPECT_STREQ(e.what(),
                 "[json.exception.parse_error.101] parse error at byte 4: a NUL byte, which no JSON text holds");
    EXPECT_EQ(e.byte, 4u);
  }
  // Members in the text's order, duplicates taking the later value.
  EXPECT_EQ(ParseWholeJson<nlohmann::ordered_json>(R"({"b":1,"a":2,"b":3})").dump(), R"({"b":3,"a":2})");
}

TEST(ValidUtf8, AnyPlaceInOrAcrossEightByteRuns) {
  struct Case {
    const char* piece;
    bool valid;
  } cases[] = {
      {"a", true},
      {"\xc3\xa9", true},
      {"\xe4\xb8\xad", true},
      {"\xf0\x9f\x99\x82", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\x80", false},
      {"\xc0\xaf", false},
      {"\xc3", false},
      {"\xe2\x9c", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
  };
  // Each piece after 0 to 16 ASCII bytes and before 0 or 9 more, so that it
  // falls at every place of a run and across the end of one.
  for (const Case& c : cases) {
    for (size_t before = 0; before <= 16; ++before) {
      for (size_t after : {0, 9}) {
        std::string s = std::string(before, 'x') + c.piece + std::string(after, 'y');
        EXPECT_EQ(ValidUtf8(s), c.valid) << before << " + " << c.piece << " + " << after;
      }
    }
  }
  EXPECT_TRUE(ValidUtf8(""));
  EXPECT_TRUE(ValidUtf8(std::string(1000, 'a')));
  EXPECT_TRUE(ValidUtf8(std::string("\0", 1)));
}

TEST(OnceValue, RunsOnceAndKeepsAFailure) {
  OnceValue<Error> once;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      once.Do([&] {
        ++runs;
        return Error("boom");
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(once.Do([] { return Error(); }).message(), "boom");
}

TEST(CalculateFileMD5, WholeFileFromAnyPosition) {
  std::string dir = testing::MakeTempDir("tallowin-md5");
  struct Case {
    std::string content;
    off_t position;
    std::string want;
  } cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", 2, "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(100000, 'a'), 5000, "1af6d6f2f682f76f80e606aeaaee1680"},
  };
  for (const auto& c : cases) {
    std::string path = dir + "/f";
    std::ofstream(path, std::ios::trunc | std::ios::binary) << c.content;
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, c.position, SEEK_SET);
    auto r = CalculateFileMD5(fd);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.want) << c.content.size();
    char b;
    EXPECT_EQ(::read(fd, &b, 1), 0);  // left at the end
    ::close(fd);
  }
  auto bad = CalculateFileMD5(-1);
  EXPECT_FALSE(bad.ok());
}

TEST(Must, ValueOrAbnormalEnd) {
  EXPECT_EQ(Must(Result<int>(7)), 7);
  EXPECT_EXIT(Must(Result<int>(Error("it failed"))), ::testing::ExitedWithCode(2), "it failed");
  EXPECT_TRUE(String2Bytes("").empty());
  EXPECT_EQ(String2Bytes("ab").size(), 2u);
}

// An allocation failure nothing catches, on any thread, ends as Fatal ends
// (exit hooks first), not in an abort; other exceptions still abort.
TEST(EndOnAllocationFailure, OutOfMemoryAndStatusTwo) {
  auto fail_on_a_thread = [] {
    EndOnAllocationFailure();
    RegisterExitHook([] { (void)!::write(STDERR_FILENO, "hook ran\n", 9); });
    std::thread([] { throw std::bad_alloc(); }).join();
  };
  EXPECT_EXIT(fail_on_a_thread(), ::testing::ExitedWithCode(2), "^hook ran\nout of memory\n$");
  auto other = [] {
    EndOnAllocationFailure();
    std::thread([] { throw std::runtime_error("other"); }).join();
  };
  EXPECT_EXIT(other(), ::testing::KilledBySignal(SIGABRT), "");
}

// Standard output held in the tool's buffer (BufferStandardOutput) comes out
// before Fatal's text where both streams go to one place; nothing is lost.
TEST(Must, AbnormalEndWritesTheBufferedOutputFirst) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        BufferStandardOutput();
        std::printf("partial ");
        std::cout << "result ";
        Fatal("it failed");
      },
      ::testing::ExitedWithCode(2), "^partial result it failed\n$");
}

TEST(TempFile, OursAloneAndGoneUnlessKept) {
  std::string dir = testing::MakeTempDir("tempfile");
  {
    auto f = TempFile::Create(dir + "/a", O_WRONLY, 0600);
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_TRUE(std::filesystem::exists(dir + "/a"));
    EXPECT_FALSE((*f)->Close());
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
  {
    auto f = TempFile::Create(dir + "/kept", O_WRONLY, 0600);
    ASSERT_TRUE(f.ok());
    (*f)->Keep();
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/kept"));
  // Never an existing file, never through a link, never a cut name.
  ::symlink((dir + "/target").c_str(), (dir + "/link").c_str());
  struct {
    std::string path;
    bool exists;
  } refused[] = {{dir + "/kept", true},
                 {dir + "/link", true},
                 {dir + std::string("/n\0ul", 5), false},
                 {dir + "/no/folder", false}};
  for (const auto& tc : refused) {
    bool exists = !tc.exists;
    auto f = TempFile::Create(tc.path, O_WRONLY, 0600, &exists);
    EXPECT_FALSE(f.ok()) << tc.path;
    EXPECT_EQ(exists, tc.exists) << tc.path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/kept"));
}

// In a child: SIGINT, SIGTERM and SIGHUP remove the file, then end the
// process as they would have; a signal the process ignores stays ignored.
TEST(TempFile, ASignalRemovesItFirst) {
  std::string dir = testing::MakeTempDir("tempfile");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool ignored : {false, true}) {
      std::string path = dir + "/f" + std::to_string(sig) + (ignored ? "i" : "");
      pid_t pid = ::fork();
      if (pid == 0) {
        if (ignored) ::signal(sig, SIG_IGN);
        auto f = TempFile::Create(path, O_WRONLY, 0600);
        if (!f.ok()) _exit(3);
        ::kill(::getpid(), sig);
        (*f)->Keep();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
        EXPECT_TRUE(std::filesystem::exists(path)) << sig;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
        EXPECT_FALSE(std::filesystem::exists(path)) << sig;
      }
    }
  }
}

// Files are opened one way: never blocking, a regular file only; a file read
// whole is bounded, also one of /proc that shows no size.
TEST(ReadSmallFile, RegularFilesWithinTheBoundOnly) {
  std::string dir = testing::MakeTempDir("tallowin-read");
  std::string exact = dir + "/exact", over = dir + "/over", fifo = dir + "/fifo", sparse = dir + "/sparse";
  std::ofstream(exact, std::ios::binary) << std::string(100, 'a');
  std::ofstream(over, std::ios::binary) << std::string(101, 'a');
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::WriteSparseFile(sparse, off_t{1} << 40);
  std::filesystem::create_symlink(exact, dir + "/link");
  struct Case {
    std::string path;
    size_t max;
    std::string err;  // empty: read whole
    int err_no = 0;
  } cases[] = {
      {exact, 100, ""},
      {dir + "/link", 100, ""},
      {"/proc/self/stat", 4096, ""},
      {over, 100, "read " + over + ": larger than 100 bytes"},
      {sparse, size_t{1} << 30, "read " + sparse + ": larger than 1073741824 bytes"},
      {"/proc/self/maps", 16, "read /proc/self/maps: larger than 16 bytes"},
      {fifo, 100, "read " + fifo + ": not a regular file"},
      {"/dev/zero", 100, "read /dev/zero: not a regular file"},
      {dir, 100, "read " + dir + ": is a directory"},
      {dir + "/none", 100, "open " + dir + "/none: no such file or directory", ENOENT},
  };
  for (const auto& c : cases) {
    int err_no = -1;
    auto f = ReadSmallFile(c.path, c.max, &err_no);
    EXPECT_EQ(err_no, c.err_no) << c.path;
    if (c.err.empty()) {
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_FALSE(f->data.empty()) << c.path;
      if (c.path != "/proc/self/stat") EXPECT_EQ(f->data, std::string(100, 'a'));
      EXPECT_TRUE(S_ISREG(f->status.st_mode));
    } else {
      ASSERT_FALSE(f.ok()) << c.path;
      EXPECT_EQ(f.error().message(), c.err);
    }
  }
  // A file opened for streaming is handed over as an ordinary descriptor at
  // its first byte, whatever its size.
  auto open = OpenReadableFile(sparse);
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->status().st_size, off_t{1} << 40);
  EXPECT_EQ(::fcntl(open->fd(), F_GETFL) & O_NONBLOCK, 0);
  char b[4] = {1, 1, 1, 1};
  EXPECT_EQ(::read(open->fd(), b, sizeof b), 4);
  EXPECT_EQ(std::string(b, 4), std::string(4, '\0'));
  EXPECT_FALSE(OpenReadableFile(fifo).ok());
}

}  // namespace
}  // namespace tallowin
