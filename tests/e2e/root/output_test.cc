// Standard output into a pipe: held back and written whole, yet every prompt
// shows before the answer is read and every error after the output before
// it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

const std::string kPrompt = "Enter a number (Default is 1): ";

// Runs the tool with standard output on a pseudo-terminal (no output
// processing, so the bytes are the tool's) and returns what it wrote there.
std::string OutputOnTerminal(const Sandbox& sb, const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << errno;
    return "";
  }
  termios t{};
  ::tcgetattr(slave, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &t);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : sb.Environment()) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{ToolBinary()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::dup2(null, 2);
    ::close(master);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the tool has closed its side
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(Output, IntoAPipeWholeAndAsOnATerminal) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"completion", "bash"}, {"completion", "zsh"}, {"completion", "fish"}, {"env", "--help"}};
  for (const auto& args : commands) {
    Sandbox sb;
    ToolResult piped = sb.Run(args);
    ASSERT_EQ(piped.status, 0) << args[0] << "\n" << piped.err;
    EXPECT_FALSE(piped.out.empty()) << args[0];
    EXPECT_EQ(piped.out, OutputOnTerminal(sb, args)) << args[0] << " " << args.back();
  }
}

TEST(Output, PromptShowsBeforeTheAnswerIsRead) {
  Sandbox sb;
  auto tool = sb.Start({"env", "setup"});
  // The tool waits for the answer: its prompt must have left the buffer.
  std::string shown = tool->ReadUntil(kPrompt, 20);
  ASSERT_NE(shown.find(kPrompt), std::string::npos) << shown;
  EXPECT_NE(shown.find("2. STAGING0\n"), std::string::npos) << shown;
  tool->Write("x\n");
  const std::string again = "\"x\" is not a valid input. Answer by a number.\n\n" + kPrompt;
  shown = tool->ReadUntil(again, 20);
  ASSERT_NE(shown.find(again), std::string::npos) << shown;
  tool->Write("2\n");
  ToolResult r = tool->Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb.Run({"env", "get"}).out, "STAGING0\n");
}

// Standard output and error into one pipe, as `2>&1` has them.
TEST(Output, ErrorsComeAfterTheOutputBeforeThemInOneStream) {
  struct Case {
    std::string input;
    std::string want;  // all that the stream holds
  } cases[] = {
      {"", kPrompt + "\nError: EOF\nUsage:"},
      {"7\n",
       kPrompt + "\"7\" is not a valid choice. Choose a number from 1 to 4.\n\n" + kPrompt + "\nError: EOF\nUsage:"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    ToolProcess tool("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", ToolBinary(), "env", "setup"}, sb.Environment(),
                     sb.dir);
    tool.Write(c.input);
    ToolResult r = tool.Finish();
    EXPECT_EQ(r.status, 2) << r.out;
    std::size_t at = r.out.find(kPrompt);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at, c.want.size()), c.want) << c.input;
  }
}

}  // namespace
}  // namespace tallowin::testing
