// The remote shell through the built binary: list, create, attach and close
// against a robot whose sessions are real shells under pseudo-terminals.
// Attachments run the tool under a pseudo-terminal of the test's own and
// check that the terminal's settings (stty -g) are what they were before,
// however the attachment ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/robot_pty_fake.h"

// Starts a built tool on a terminal pair owned by the test and checks both ends of the remote
// shell: what the terminal shows, and which calls and frames the in-process fake robot recorded.
// The fixture brings up the fake behind a gRPC server and points a sandbox at it; a run then forks
// the tool, is fed keys, resizes or signals, and is finally waited for. Terminal output is
// gathered only while a test waits, so text must be awaited before it is examined. The slave side
// stays open in the test process, which lets the settings be read again after the tool has gone.
extern char** environ;

namespace tallowin::testing {
namespace {

using robot_pty::PtyMsg;

// `stty -g` of the terminal behind fd.
std::string SttyG(int fd) {
  // stty reports on its standard input, so the child gets fd there and the pipe as its output. A
  // failed pipe, or a child that cannot start stty, gives an empty string.
  int out[2];
  if (::pipe(out) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 0);
    ::dup2(out[1], 1);
    ::execlp("stty", "stty", "-g", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Read returns 0 only when every write end is closed, which is why the parent gives up its own
  // copy before this loop.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

// The tool running on a pseudo-terminal: standard input and output are the
// terminal, standard error goes to a file.
class TerminalRun {
 public:
  // controlling: the terminal is the tool's controlling terminal (it then
  // gets SIGWINCH on a resize and SIGHUP on a hang-up).
  TerminalRun(const Sandbox& sb, const std::vector<std::string>& args, bool controlling = true,
              const char* term = "xterm-256color") {
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    // No other child (the fake robot's shells among them) may keep them open.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The baseline is taken before the fork, while the tool cannot yet have changed anything.
    before_ = SttyG(slave_);
    err_path_ = sb.dir + "/stderr-" + std::to_string(counter_++);
    // The environment is built from nothing rather than inherited, so a TERM set for the test
    // process itself cannot reach the tool.
    std::vector<std::string> env = {"HOME=" + sb.home, "XDG_RUNTIME_DIR=" + sb.runtime_dir, "PATH=/usr/bin:/bin"};
    for (const char* keep : {"LANG", "TZ", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    if (term != nullptr) env.push_back(std::string("TERM=") + term);
    for (const auto& [k, v] : sb.env) {
      if (!v.empty()) env.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not grow or change from here until
    // the fork. The same holds for argv_s and argv below.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = ToolBinary();
    std::vector<std::string> argv_s{bin};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    // setsid comes first because only a session leader without a controlling terminal can take one
    // with TIOCSCTTY. The copies made by dup2 lose the close-on-exec flag, so they survive execve
    // while the original descriptors close.
    if (pid_ == 0) {
      ::setsid();
      if (controlling) ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(err_fd, 2);
      ::close(master_);
      ::execve(bin.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    ::close(err_fd);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~TerminalRun() {
    // A test that leaves early on a failed assertion has not reaped its tool; it is killed and
    // collected here.
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }

  // Reads the terminal until its output holds want (true) or timeout.
  bool WaitFor(const std::string& want, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The search covers everything shown since the start, not just new output. Text that appeared
    // earlier therefore matches at once, without any read.
    while (screen_.find(want) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {master_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      char buf[4096];
      // The master is non-blocking: when poll times out, this read fails with EAGAIN and the next
      // pass returns false at the deadline.
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) screen_.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno == EIO)) return screen_.find(want) != std::string::npos;
    }
    return true;
  }
  // A failed assertion here returns from Type only; the calling test carries on.
  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  void Resize(unsigned short rows, unsigned short cols) {
    struct winsize ws {};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  void HangUp() {
    ::close(master_);
    // The -1 tells Wait to stop draining and the destructor not to close the descriptor a second
    // time.
    master_ = -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }

  // The exit status (128+signal for a signal); -1 when it did not end in time.
  int Wait(int timeout_ms = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
      // The awaited string is one the tool is not expected to print, so this normally reads for 20
      // ms and also paces the loop. Without it, a tool blocked on writing to a full terminal could
      // not exit.
      if (master_ >= 0) WaitFor("\x01\x02never", 20);  // keep the terminal drained
      pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) break;
      // waited_ stays false on this path, so the destructor still kills the tool.
      if (std::chrono::steady_clock::now() > deadline) return -1;
      if (master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    waited_ = true;
    // For example, death by SIGTERM (15) gives 143, the same number as a plain exit with status
    // 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Err() const {
    std::ifstream in(err_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Stty() const { return SttyG(slave_); }
  const std::string& before() const { return before_; }
  const std::string& screen() const { return screen_; }

 private:
  // Shared by all runs, so two runs in one sandbox write to different error files.
  static inline int counter_ = 0;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string before_, err_path_, screen_;
};

class RemoteShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is registered before the server starts, and the deployment is written last
    // because it carries the server's target.
    server = std::make_unique<TestGrpcServer>(true, &TestPki());
    server->Register(&pty);
    server->Start();
    sb.WriteDeployment(Sandbox::DeploymentFor(server->target(), TestPki().ca_cert_path));
    sb.WriteEnvYaml("TESTING");
  }

  std::vector<std::string> Robot(std::vector<std::string> args) {
    std::vector<std::string> all = {"robot", "-r", "robot-1", "shell"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // A session made directly on the fake's side.
  std::string NewSession(TerminalRun& run) {
    // Waiting for the shell's prompt ensures that the session exists before its id is looked up.
    // The last id is taken, which is unambiguous while there is one session.
    EXPECT_TRUE(run.WaitFor("$ ")) << run.screen() << run.Err();
    auto ids = pty.SessionIds();
    return ids.empty() ? "" : UUID::FromBytes(ids.back())->String();
  }
  static bool IsWinch(const PtyMsg& f, unsigned rows, unsigned cols) {
    return f.type() == PtyMsg::WINCH && f.win().rows() == rows && f.win().cols() == cols;
  }

  // Members are destroyed in reverse order, so the server goes before the service it was given a
  // pointer to.
  platform::fakes::RobotPtyFake pty;
  std::unique_ptr<TestGrpcServer> server;
  Sandbox sb;
};

TEST_F(RemoteShell, TypeIntoARealShellResizeAndLeaveWhenItExits) {
  TerminalRun run(sb, Robot({"create"}));
  ASSERT_TRUE(run.WaitFor("$ ")) << run.screen() << run.Err();
  // The session was created with the terminal's size and TERM.
  auto calls = pty.log().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].method, "/robot_pty.PtyService/CreateSession");
  EXPECT_EQ(calls[0].request, R"(envs { key: "TERM" value: "xterm-256color" } win { rows: 24 cols: 80 })");
  EXPECT_EQ(calls[0].Get("hostname"), "robot-1");
  EXPECT_FALSE(calls[0].Has("tunnel"));

  // ATTACH first, then the current size without any resize.
  ASSERT_TRUE(pty.WaitForFrame([](const PtyMsg& f) { return IsWinch(f, 24, 80); }, 5000));
  auto frames = pty.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].type(), PtyMsg::ATTACH);
  EXPECT_TRUE(IsWinch(frames[1], 24, 80));

  // The terminal also echoes the keys, so the awaited text must differ from the typed text: hi42
  // can only come from a shell that did the arithmetic.
  run.Type("echo hi$((6*7))\r");
  EXPECT_TRUE(run.WaitFor("hi42")) << run.screen();
  run.Resize(50, 132);
  EXPECT_TRUE(pty.WaitForFrame([](const PtyMsg& f) { return IsWinch(f, 50, 132); }, 5000));
  // Asks the remote shell for its own size, which shows that the resize reached its terminal and
  // not only the stream.
  run.Type("stty size\r");
  EXPECT_TRUE(run.WaitFor("50 132")) << run.screen();
  for (const auto& f : pty.Frames()) {
    if (f.type() == PtyMsg::DATA) {
      EXPECT_LE(f.data().size(), 1024u);
    }
  }

  // The shell ends: the robot ends the stream.
  run.Type("exit\r");
  // Even an ordinary exit of the shell gives status 2, since the tool reports the robot's end of
  // the stream as an error.
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(run.Stty(), run.before());
  std::string err = run.Err();
  EXPECT_NE(err.find("[INFO] Created session "), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO] Attached to session "), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO] Shell Input or Output exit: Robot Disconnected "), std::string::npos) << err;
  // Picks the last line by searching back from before the final newline. With "a\nRobot
  // Disconnected\n" (21 characters) the search starts at index 19, finds the newline at 1 and
  // takes the text from 2. If there is just one line, npos + 1 wraps to 0 and the whole text is
  // compared.
  EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), "Robot Disconnected\n") << err;
}

TEST_F(RemoteShell, ReattachAfterTheEndOfInputFindsTheSessionAlive) {
  // Without a controlling terminal the hang-up below sends no SIGHUP, so the tool meets the end of
  // its input instead of a signal.
  TerminalRun first(sb, Robot({"create"}), /*controlling=*/false, /*term=*/nullptr);
  std::string id = NewSession(first);
  // Without TERM the entry is still sent, empty.
  EXPECT_EQ(pty.log().Calls()[0].request, R"(envs { key: "TERM" value: "" } win { rows: 24 cols: 80 })");
  first.Type("X=kept; echo set-$X\r");
  ASSERT_TRUE(first.WaitFor("set-kept")) << first.screen();
  // Hanging up the terminal leaves no more input: a normal end.
  first.HangUp();
  EXPECT_EQ(first.Wait(), 0) << first.Err();
  EXPECT_TRUE(pty.WaitForFrame([](const PtyMsg&) { return true; }, 100));
  // The server may notice the half-close after the tool has exited, so this polls for up to 100 x
  // 20 ms, two seconds.
  for (int i = 0; i < 100 && pty.HalfCloses() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pty.HalfCloses(), 1);

  TerminalRun again(sb, Robot({"attach", "-s", id}));
  ASSERT_TRUE(pty.WaitForFrame([](const PtyMsg& f) { return f.type() == PtyMsg::ATTACH; }, 5000));
  // X was set only in the first attachment's shell, so its value shows that the same shell is
  // still running.
  again.Type("echo [$X]\r");
  EXPECT_TRUE(again.WaitFor("[kept]")) << again.screen() << again.Err();
  again.Signal(SIGTERM);
  // The terminal must be restored on this path too, although a signal ends the tool.
  EXPECT_EQ(again.Wait(), 128 + SIGTERM);
  EXPECT_EQ(again.Stty(), again.before());
}

TEST_F(RemoteShell, OtherFramesFromTheRobotEndTheAttachment) {
  PtyMsg other;
  other.set_type(PtyMsg::ATTACH_RESPONSE);
  pty.SetFrameAfterAttach(other);
  TerminalRun run(sb, Robot({"create"}));
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(run.Stty(), run.before());
  EXPECT_NE(run.Err().find("Shell Input or Output exit: Input Not Support Type"), std::string::npos) << run.Err();
}

TEST_F(RemoteShell, ServerKilledMidSession) {
  TerminalRun run(sb, Robot({"create"}));
  ASSERT_TRUE(run.WaitFor("$ ")) << run.screen() << run.Err();
  server->Shutdown();
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(run.Stty(), run.before());
  std::string err = run.Err();
  // The match stops before the status code, leaving open which one the broken connection yields.
  EXPECT_NE(err.find("Shell Input or Output exit: rpc error: code = "), std::string::npos) << err;
}

TEST_F(RemoteShell, ListCloseAndRefusals) {
  std::string a = "5e550000-0000-4000-8000-000000000001";
  google::protobuf::Timestamp t;
  t.set_seconds(1700000000);
  t.set_nanos(5);
  pty.AddIdleSession(UUID::Parse(a)->Raw(), t);
  // An empty timestamp prints as nothing, hence the two spaces after this id in the expected list
  // output.
  pty.AddIdleSession(UUID::Parse("5e550000-0000-4000-8000-000000000002")->Raw(), {});

  ToolResult r = sb.Run(Robot({"list"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("[INFO] " + a + " seconds: 1700000000 nanos: 5 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[INFO] 5e550000-0000-4000-8000-000000000002  "), std::string::npos) << r.err;

  // Closing logs whatever result the robot gives.
  for (int i = 0; i < 2; i++) {
    r = sb.Run(Robot({"close", "-s", a}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[INFO] Closed session " + a + " "), std::string::npos) << r.err;
  }
  // The second close names a session that is already gone and still exits with 0; the other
  // session remains for the attach below.
  EXPECT_EQ(pty.SessionIds().size(), 1u);

  // Comparing this count again after the loop shows that none of the refused commands made a call
  // to the robot.
  size_t calls = pty.log().Calls().size();
  struct Case {
    std::vector<std::string> args;
    std::string err_has;
  } refusals[] = {
      {Robot({"attach", "-s", "not-a-uuid"}), "not-a-uuid"},
      {Robot({"close"}), "Error: required flag(s) \"shell-id\" not set"},
      // Standard input that is not a terminal: no session is created.
      {Robot({"create"}), "get terminal size: inappropriate ioctl for device"},
  };
  for (const auto& c : refusals) {
    r = sb.Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  EXPECT_EQ(pty.log().Calls().size(), calls);

  // attach without a terminal: attached, then raw mode fails; no keystroke goes.
  std::string b = "5e550000-0000-4000-8000-000000000002";
  r = sb.Run(Robot({"attach", "-s", b}), "ls\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Attached to session " + b), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "make terminal raw: inappropriate ioctl for device\n");
  for (const auto& f : pty.Frames()) EXPECT_NE(f.type(), PtyMsg::DATA);
}

}  // namespace
}  // namespace tallowin::testing
