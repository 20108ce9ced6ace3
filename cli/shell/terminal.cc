/*
 * Switches the user's terminal to raw mode and back, and turns window-change signals into bytes on
 * a pipe that a reader can wait on. Signal handlers get no object, so Enter puts the saved mode
 * and descriptor in process-wide variables; whichever of Restore, the exit hook or an end signal
 * comes first swaps the descriptor out, and later ones find -1. Subscribe publishes the pipe's
 * write end in the same way, and real signals and Notify share PutWinch. Because this state is
 * global, at most one RawMode and one WinchSignals may be live at a time.
 */
#include "cli/shell/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "robot-libs/utils/fatal.h"

namespace tallowin::cli::shell::terminal {
namespace {

// The one raw-mode terminal of the process, as the signal handlers see it.
// Only async-signal-safe calls touch it there.
struct termios g_saved;
std::atomic<int> g_raw_fd{-1};
const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction g_old_end[sizeof kEndSignals / sizeof kEndSignals[0]];
struct sigaction g_old_pipe;

void RestoreNow() {
  // The exchange hands the descriptor to one caller only, so a second restore, even one from a
  // signal that interrupts the first, sees -1 and does nothing.
  int fd = g_raw_fd.exchange(-1);
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved);
}

void OnEndSignal(int sig) {
  RestoreNow();
  // End as the signal would have ended the process.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  // A signal is blocked while its own handler runs, so it is unblocked here to make the raise take
  // effect at once, with the default action already back in place.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

std::atomic<int> g_winch_fd{-1};
std::atomic<bool> g_winch_pending{false};
struct sigaction g_old_winch;

void PutWinch() {
  int fd = g_winch_fd.load();
  if (fd < 0) return;
  // The flag, not the pipe's capacity, holds the queue to one entry: ten resizes before the next
  // Take write a single byte.
  if (g_winch_pending.exchange(true)) return;  // one is pending already
  char c = 1;
  // The handler may interrupt code that is about to read errno, so a failed write must not change
  // it.
  int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  errno = saved;
}

void OnWinch(int) { PutWinch(); }

}  // namespace

Error SystemError(const char* what, int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Errorf("%s: %s", what, text.c_str());
}

Result<Size> GetSize(int fd) {
  struct winsize ws;
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return SystemError("get terminal size", errno);
  return Size{ws.ws_row, ws.ws_col};
}

Result<std::unique_ptr<RawMode>> RawMode::Enter(int fd) {
  struct termios saved;
  if (::tcgetattr(fd, &saved) != 0) return SystemError("make terminal raw", errno);
  struct termios raw = saved;
  ::cfmakeraw(&raw);
  // With VMIN 1 and VTIME 0 a read waits for at least one byte and has no timeout, so single
  // keystrokes arrive as they are typed.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::unique_ptr<RawMode> mode(new RawMode());
  // The handlers are in place before the mode changes, so no way out misses it.
  g_saved = saved;
  g_raw_fd.store(fd);
  mode->active_ = true;
  mode->hook_ = RegisterExitHook(RestoreNow);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; i++) {
    ::sigaction(kEndSignals[i], &sa, &g_old_end[i]);
  }
  // A closed standard output is an error of the attachment, not a silent end.
  struct sigaction ign;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &g_old_pipe);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    Error err = SystemError("make terminal raw", errno);
    mode->Restore();
    return err;
  }
  return mode;
}

void RawMode::Restore() {
  if (!active_) return;
  // Cleared first, so the destructor after an explicit Restore does nothing. The terminal is then
  // restored while the end-signal handlers are still installed.
  active_ = false;
  RestoreNow();
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; i++) {
    ::sigaction(kEndSignals[i], &g_old_end[i], nullptr);
  }
  ::sigaction(SIGPIPE, &g_old_pipe, nullptr);
  UnregisterExitHook(hook_);
}

RawMode::~RawMode() { Restore(); }

Result<std::unique_ptr<WinchSignals>> WinchSignals::Subscribe() {
  int fds[2];
  // Non-blocking on both ends: the write in the signal handler cannot stall, and the read loop in
  // Take stops at an empty pipe instead of waiting.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return SystemError("window-change signals", errno);
  std::unique_ptr<WinchSignals> w(new WinchSignals());
  w->read_fd_ = fds[0];
  // An earlier subscription may have stopped with a signal still pending; a leftover true would
  // make PutWinch drop every new one.
  g_winch_pending.store(false);
  g_winch_fd.store(fds[1]);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnWinch;
  // A resize should not make interrupted blocking calls fail with EINTR where the system can
  // restart them.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGWINCH, &sa, &g_old_winch);
  return w;
}

void WinchSignals::Notify() { PutWinch(); }

void WinchSignals::Take() {
  char buf[16];
  g_winch_pending.store(false);
  while (::read(read_fd_, buf, sizeof buf) > 0) {
  }
}

void WinchSignals::Stop() {
  if (stopped_) return;
  stopped_ = true;
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  // The slot is emptied before the close, so a later PutWinch finds -1 and does not write to a
  // number that may by then belong to another file.
  int fd = g_winch_fd.exchange(-1);
  if (fd >= 0) ::close(fd);  // the reader sees the queue hung up
}

WinchSignals::~WinchSignals() {
  Stop();
  // Stop leaves the read end open so that the reader can still see the hang-up; it goes only with
  // the object.
  if (read_fd_ >= 0) ::close(read_fd_);
}

}  // namespace tallowin::cli::shell::terminal
