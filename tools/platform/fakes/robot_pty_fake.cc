/*
 * Runs a shell on a pseudo-terminal for each created session and joins client streams to it. The
 * unary calls add, list and remove entries in sessions_. An Attachment looks its session up once,
 * on the ATTACH frame, then holds it by shared pointer, so a delisted session keeps its terminal
 * until the last stream lets go. Input reaches the shell straight from the read callback; output
 * comes from a pump thread through a queue that allows one write at a time. The fake's mu_ guards
 * sessions and recorded frames, and each Attachment's own mu_ guards its queue and ending.
 */
#include "tools/platform/fakes/robot_pty_fake.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {
namespace {

using robot_pty::PtyMsg;

// Size at which a waiting frame stops taking more output. The check comes before the append, so
// with reads of up to 32768 bytes a frame of 1048575 bytes can still grow to 1081343.
constexpr size_t kMaxFrame = 1 << 20;

google::protobuf::Timestamp Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  google::protobuf::Timestamp t;
  t.set_seconds(ns.count() / 1000000000);
  t.set_nanos(static_cast<int32_t>(ns.count() % 1000000000));
  return t;
}

// Finishes a unary call at once on the reactor that belongs to the context, so there is nothing to
// free.
grpc::ServerUnaryReactor* Done(grpc::CallbackServerContext* ctx, const grpc::Status& status) {
  auto* r = ctx->DefaultReactor();
  r->Finish(status);
  return r;
}

}  // namespace

// Loops because write may take only part of the data: if 10 bytes are given and 4 taken, the next
// round starts at offset 4. Empty data succeeds without a write.
bool WriteToTerminal(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool StartShell(const std::string& term, const robot_pty::WinSize& win, pid_t* pid, int* master) {
  // Everything the child needs is made before fork: only exec runs after it.
  std::vector<std::string> env_strings = {"TERM=" + term, "PS1=$ ", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp",
                                          "LC_ALL=C"};
  // These pointers refer into env_strings, which must stay unchanged until the exec; the null
  // entry ends the list for execve.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  char sh[] = "/bin/sh";
  char interactive[] = "-i";
  char* argv[] = {sh, interactive, nullptr};
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(win.rows());
  ws.ws_col = static_cast<unsigned short>(win.cols());
  int fd = -1;
  pid_t child = ::forkpty(&fd, nullptr, nullptr, &ws);
  if (child < 0) return false;
  if (child == 0) {
    ::execve(sh, argv, envp.data());
    // Leaves without running the exit handlers and stdio flushes copied from the parent. A failed
    // exec is not reported as false: the parent already has its terminal, and the shell simply
    // appears to exit at once.
    _exit(127);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  *pid = child;
  *master = fd;
  return true;
}

// One AttachSession stream. Reads frames from the client; a pump thread
// relays the shell's output. The stream ends when the client half-closes,
// the shell exits or the call is cancelled, once queued output is written.
class RobotPtyFake::Attachment final : public grpc::ServerBidiReactor<PtyMsg, PtyMsg> {
 public:
  Attachment(RobotPtyFake* fake, grpc::CallbackServerContext* ctx) : fake_(fake) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    grpc::Status st = fake->log_.Enter(ctx, "AttachSession");
    if (!st.ok()) {
      End(st);
      return;
    }
    // One read is outstanding at a time: OnReadDone starts the next only after it has dealt with
    // in_, so frames are recorded and applied in the order they arrive.
    StartRead(&in_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      fake_->RecordHalfClose();
      End(grpc::Status::OK);
      return;
    }
    fake_->Record(in_);
    if (!session_) {
      // Until a session is held, the only acceptable frame is an ATTACH with a listed identifier;
      // anything else ends the stream.
      if (in_.type() == PtyMsg::ATTACH) session_ = fake_->Find(in_.sessionid().uuid());
      if (!session_) {
        End(grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "the first frame must attach an open session"));
        return;
      }
      std::optional<PtyMsg> extra;
      {
        std::lock_guard<std::mutex> lock(fake_->mu_);
        extra = fake_->after_attach_;
      }
      // Queued before the pump starts, so this frame reaches the client ahead of any shell output.
      if (extra) Queue(*extra);
      // An idle session has no terminal, so it gets no pump; its later frames are recorded and
      // otherwise ignored.
      if (session_->master >= 0) pump_ = std::thread([this, fd = session_->master] { Pump(fd); });
    } else if (session_->master >= 0 && in_.type() == PtyMsg::DATA) {
      WriteToTerminal(session_->master, in_.data());
    } else if (session_->master >= 0 && in_.type() == PtyMsg::WINCH) {
      struct winsize ws {};
      ws.ws_row = static_cast<unsigned short>(in_.win().rows());
      ws.ws_col = static_cast<unsigned short>(in_.win().cols());
      ::ioctl(session_->master, TIOCSWINSZ, &ws);
    }
    StartRead(&in_);
  }

  void OnWriteDone(bool ok) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The front frame stays queued during its write because gRPC reads it through the pointer
    // given to StartWrite; only now may it go.
    out_.pop_front();
    // After a failed write the stream takes no more, so the rest is dropped to let the call
    // finish.
    if (!ok) out_.clear();
    if (!out_.empty()) {
      StartWrite(&out_.front());
    } else {
      writing_ = false;
      MaybeFinish();
    }
  }

  void OnCancel() override { End(grpc::Status(grpc::StatusCode::CANCELLED, "cancelled")); }

  // The last callback of the stream. The pump uses this object, the pipe and the session's
  // terminal, so it must be joined before the pipe is closed and the object deleted.
  void OnDone() override {
    Stop();
    if (pump_.joinable()) pump_.join();
    for (int fd : stop_) {
      if (fd >= 0) ::close(fd);
    }
    delete this;
  }

 private:
  // Blocks without a timeout on both the terminal and the stop pipe, so an ending stream can wake
  // it even when the shell is silent.
  void Pump(int fd) {
    char buf[32768];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the terminal, so once a stop is requested no further shell output is read.
      if (fds[1].revents != 0) return;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // On Linux, reading the master after the shell's side has closed gives an error (EIO) rather
      // than end of file, so both count as the shell's exit.
      if (n <= 0) {
        // The shell is gone: the robot ends the stream.
        fake_->Forget(session_->id);
        End(grpc::Status::OK);
        return;
      }
      PtyMsg out;
      out.set_type(PtyMsg::DATA);
      out.set_data(std::string(buf, static_cast<size_t>(n)));
      Queue(out);
    }
  }

  void Queue(const PtyMsg& frame) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Once the stream is ending nothing new is accepted, but frames already queued are still
    // written by OnWriteDone.
    if (ending_) return;
    // Output that arrives while a write is under way joins the frame
    // waiting behind it.
    if (out_.size() >= 2 && frame.type() == PtyMsg::DATA && out_.back().type() == PtyMsg::DATA &&
        out_.back().data().size() < kMaxFrame) {
      out_.back().mutable_data()->append(frame.data());
      return;
    }
    // Reached when nothing can be merged. With one frame queued, that frame is being written and
    // must not change, so new output becomes a second entry; from then on DATA is appended to the
    // last entry.
    out_.push_back(frame);
    if (!writing_) {
      writing_ = true;
      StartWrite(&out_.front());
    }
  }

  // The first ending decides the status: if the shell exits and a cancel follows, the stored
  // status stays OK. Finish may come later, when the write in progress and the queue are done.
  void End(const grpc::Status& status) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (ending_) return;
    ending_ = true;
    final_ = status;
    Stop();
    MaybeFinish();
  }

  void MaybeFinish() {
    // Called both on ending and when the queue runs dry, whichever is later; finished_ keeps
    // Finish to a single call.
    if (ending_ && !writing_ && !finished_) {
      finished_ = true;
      Finish(final_);
    }
  }

  // The pump never reads this byte, so the pipe stays readable and a stop requested before the
  // pump polls is not lost. Calling it twice does no harm.
  void Stop() {
    if (stop_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
    }
  }

  RobotPtyFake* fake_;
  PtyMsg in_;
  std::shared_ptr<Session> session_;
  std::thread pump_;
  int stop_[2] = {-1, -1};
  // Recursive, so a thread already holding it can enter another method that locks it.
  std::recursive_mutex mu_;
  std::deque<PtyMsg> out_;
  bool writing_ = false;
  bool ending_ = false;
  bool finished_ = false;
  grpc::Status final_;
};

// The pid is still set only if neither Forget nor CloseSession has reaped the shell. Killing
// before waiting keeps waitpid from blocking on a live shell.
RobotPtyFake::Session::~Session() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (master >= 0) ::close(master);
}

RobotPtyFake::RobotPtyFake() = default;
RobotPtyFake::~RobotPtyFake() = default;

std::vector<PtyMsg> RobotPtyFake::Frames() {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

int RobotPtyFake::HalfCloses() {
  std::lock_guard<std::mutex> lock(mu_);
  return half_closes_;
}

// Frames recorded before the call count too, since the whole list is searched first and again
// after each wake-up. pred runs with mu_ held, so it must not call this fake's locking methods,
// such as Frames.
bool RobotPtyFake::WaitForFrame(const std::function<bool(const PtyMsg&)>& pred, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& f : frames_) {
      if (pred(f)) return true;
    }
    return false;
  });
}

void RobotPtyFake::SetFrameAfterAttach(PtyMsg frame) {
  std::lock_guard<std::mutex> lock(mu_);
  after_attach_ = std::move(frame);
}

void RobotPtyFake::AddIdleSession(const std::string& raw_id, const google::protobuf::Timestamp& created) {
  auto s = std::make_shared<Session>();
  s->id = raw_id;
  s->created = created;
  std::lock_guard<std::mutex> lock(mu_);
  sessions_.push_back(std::move(s));
}

std::vector<std::string> RobotPtyFake::SessionIds() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> ids;
  for (const auto& s : sessions_) ids.push_back(s->id);
  return ids;
}

void RobotPtyFake::Record(const PtyMsg& frame) {
  std::lock_guard<std::mutex> lock(mu_);
  frames_.push_back(frame);
  cv_.notify_all();
}

void RobotPtyFake::RecordHalfClose() {
  std::lock_guard<std::mutex> lock(mu_);
  half_closes_++;
  cv_.notify_all();
}

std::shared_ptr<RobotPtyFake::Session> RobotPtyFake::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& s : sessions_) {
    if (s->id == id) return s;
  }
  return nullptr;
}

void RobotPtyFake::Forget(const std::string& id) {
  // Taken out under the lock but reaped after it, so waiting for the shell does not hold up other
  // calls. If CloseSession removed the session first, this stays null and nothing happens.
  std::shared_ptr<Session> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if ((*it)->id == id) {
        gone = *it;
        sessions_.erase(it);
        break;
      }
    }
  }
  // The master stays open until no attachment holds the session.
  if (gone && gone->pid > 0) {
    ::waitpid(gone->pid, nullptr, 0);
    // A reaped pid may be reused by the system, so it is cleared to keep the destructor from
    // killing an unrelated process.
    gone->pid = -1;
  }
}

grpc::ServerUnaryReactor* RobotPtyFake::CreateSession(grpc::CallbackServerContext* ctx,
                                                      const robot_pty::CreateSessionsRequest* req,
                                                      robot_pty::CreateSessionsResponse* resp) {
  grpc::Status st = log_.Enter(ctx, "CreateSession", *req);
  if (!st.ok()) return Done(ctx, st);
  auto s = std::make_shared<Session>();
  auto term = req->envs().find("TERM");
  // A request without TERM starts the shell with an empty one.
  if (!StartShell(term == req->envs().end() ? "" : term->second, req->win(), &s->pid, &s->master)) {
    return Done(ctx, grpc::Status(grpc::StatusCode::INTERNAL, "could not start a shell"));
  }
  UUID id = UUID::New();
  s->id = id.Raw();
  s->created = Now();
  {
    // Listed only once the identifier and time are set, so other calls never see a half-filled
    // session.
    std::lock_guard<std::mutex> lock(mu_);
    sessions_.push_back(s);
  }
  resp->set_result(robot_pty::SUCCESS);
  *resp->mutable_sessionid() = FromUUID(id);
  return Done(ctx, grpc::Status::OK);
}

grpc::ServerUnaryReactor* RobotPtyFake::ListSessions(grpc::CallbackServerContext* ctx,
                                                     const google::protobuf::Empty* req,
                                                     robot_pty::ListSessionsResponse* resp) {
  grpc::Status st = log_.Enter(ctx, "ListSessions", *req);
  if (!st.ok()) return Done(ctx, st);
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& s : sessions_) {
    auto* out = resp->add_activesessions();
    out->mutable_sessionid()->set_uuid(s->id);
    *out->mutable_create_time() = s->created;
  }
  return Done(ctx, grpc::Status::OK);
}

grpc::ServerUnaryReactor* RobotPtyFake::CloseSession(grpc::CallbackServerContext* ctx,
                                                     const robot_pty::CloseSessionRequest* req,
                                                     robot_pty::CloseSessionResponse* resp) {
  grpc::Status st = log_.Enter(ctx, "CloseSession", *req);
  if (!st.ok()) return Done(ctx, st);
  std::shared_ptr<Session> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if ((*it)->id == req->sessionid().uuid()) {
        gone = *it;
        sessions_.erase(it);
        break;
      }
    }
  }
  // The shell ends here; the terminal closes with the last attachment.
  if (gone && gone->pid > 0) {
    ::kill(gone->pid, SIGKILL);
    ::waitpid(gone->pid, nullptr, 0);
    gone->pid = -1;
  }
  // An unknown identifier is reported as FAIL in the reply while the call itself still returns OK;
  // closing the same session twice gives SUCCESS, then FAIL.
  resp->set_result(gone ? robot_pty::SUCCESS : robot_pty::FAIL);
  return Done(ctx, grpc::Status::OK);
}

grpc::ServerBidiReactor<PtyMsg, PtyMsg>* RobotPtyFake::AttachSession(grpc::CallbackServerContext* ctx) {
  return new Attachment(this, ctx);
}

TALLOWIN_PLATFORM_FAKE(RobotPtyFake);

}  // namespace tallowin::platform::fakes
