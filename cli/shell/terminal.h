// The user's terminal while a remote shell is attached: its size, raw mode
// with a restore that runs on every way out, and window-change signals.
#pragma once

#include <memory>

#include "robot-libs/utils/error.h"

namespace tallowin::cli::shell::terminal {

struct Size {
  unsigned rows = 0;  // height in character cells
  unsigned cols = 0;  // width in character cells
};

// "<what>: <the system's text for err, lower-cased first letter>".
Error SystemError(const char* what, int err);

// The size of the terminal on fd; fails when fd is not a terminal.
Result<Size> GetSize(int fd);

// Raw mode of one terminal. Enter keeps the mode the terminal had; Restore
// sets it back (once; a failure is ignored). Until then the restore is also
// run by the process's abnormal end (RegisterExitHook) and by SIGTERM,
// SIGHUP, SIGINT and SIGQUIT, which then end the process as they would have.
class RawMode {
 public:
  static Result<std::unique_ptr<RawMode>> Enter(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  void Restore();

 private:
  RawMode() = default;
  int hook_ = -1;
  bool active_ = false;
};

// Window-change signals delivered to a pipe with room for one pending
// signal: a signal that arrives while one is pending is dropped.
class WinchSignals {
 public:
  static Result<std::unique_ptr<WinchSignals>> Subscribe();
  ~WinchSignals();
  WinchSignals(const WinchSignals&) = delete;
  WinchSignals& operator=(const WinchSignals&) = delete;

  // Readable while a signal is pending; hung up once stopped.
  int fd() const { return read_fd_; }
  // Puts one signal in, as a delivered signal would.
  void Notify();
  // Takes the pending signal (call when fd() is readable).
  void Take();
  // Stops delivery and closes the queue (once).
  void Stop();

 private:
  WinchSignals() = default;
  int read_fd_ = -1;
  bool stopped_ = false;
};

}  // namespace tallowin::cli::shell::terminal
