/*
 * Lists, closes, creates and attaches to terminal sessions on a robot over its pty service. The
 * core is shellAttach: it names the session in a first ATTACH message, then runs one thread each
 * for window size, keyboard input and robot output. They share an Attachment and report through
 * ErrorQueues on a common hub, where waitForChannels picks up the first error. Whatever ends the
 * session, the threads are stopped and joined before the locals they refer to go away.
 */
#include "cli/shell/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "cli/connect.h"
#include "cli/shell/terminal.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/text.h"

namespace tallowin::cli::shell {
namespace {

using robot_pty::PtyMsg;

constexpr int kStdin = 0;
constexpr int kStdout = 1;
// The most input sent in one DATA message.
constexpr size_t kChunk = 1024;
// How long the robot gets to end its side after the tool half-closed.
constexpr auto kHalfCloseGrace = std::chrono::milliseconds(500);

// Marks the end of local input as an Error; IsEndOfInput recognises it by this text.
constexpr char kEndOfInput[] = "EOF";

Error EndOfInput() { return Error(kEndOfInput); }

// Allocated raw because protobuf's set_allocated_ setters take ownership; the result must go
// straight into one.
utils::UUID* NewUUIDMessage(const UUID& id) { return new utils::UUID(FromUUID(id)); }

// The shared state of one attachment's tasks.
struct Attachment {
  std::shared_ptr<clients::AttachSessionStream> stream;
  // Checked between steps by the pumps; the pipe below is what wakes a thread waiting in poll.
  std::atomic<bool> stop{false};
  int stop_fd[2] = {-1, -1};  // readable once the attachment ends
  // The -1 values mark ends that were never opened, as when pipe2 fails.
  ~Attachment() {
    for (int fd : stop_fd) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Stop() {
    // Set before the write, so a thread woken by the pipe already sees it. The byte is never read,
    // which keeps the pipe readable for all waiters and for later waits.
    stop.store(true);
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(stop_fd[1], &c, 1);
  }
};

// Waits until fd is readable; false when the attachment ended first.
bool WaitReadable(Attachment& a, int fd, short* revents) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {a.stop_fd[0], POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // The stop pipe is looked at first, so input that arrives together with the stop is left
    // unread. A failing poll also counts as the end.
    if (rc < 0 || fds[1].revents != 0) return false;
    *revents = fds[0].revents;
    return true;
  }
}

// Reads the current size at each notice rather than tracking changes, so the notice shellAttach
// raises itself sends the initial size the same way.
void watchWindowSize(Attachment& a, terminal::WinchSignals& signals, ErrorQueue& errs) {
  for (;;) {
    short revents = 0;
    if (!WaitReadable(a, signals.fd(), &revents)) break;
    if (!(revents & POLLIN)) break;  // the queue was closed
    signals.Take();
    auto size = terminal::GetSize(kStdin);
    if (!size) {
      errs.Put(size.error());
      break;
    }
    PtyMsg msg;
    msg.set_type(PtyMsg::WINCH);
    msg.mutable_win()->set_rows(size->rows);
    msg.mutable_win()->set_cols(size->cols);
    // A stream that no longer takes frames has ended; the output side
    // reports why.
    if (a.stream->Send(msg)) break;
  }
  // Reached from every exit of the loop: waitForChannels drops a queue only once it is closed.
  errs.Close();
}

void pumpStdinToShell(Attachment& a, ErrorQueue& errs) {
  char buf[kChunk];
  while (!a.stop.load()) {
    short revents = 0;
    if (!WaitReadable(a, kStdin, &revents)) break;
    ssize_t n = ::read(kStdin, buf, sizeof buf);
    // Nothing was read, so it goes back to waiting, which also checks for the stop.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 0 || (n < 0 && errno == EIO)) {
      // The end of input; a hung-up terminal has none left either.
      errs.Put(EndOfInput());
      break;
    }
    if (n < 0) {
      errs.Put(terminal::SystemError("read /dev/stdin", errno));
      break;
    }
    // The session may have ended during the read; the bytes are then dropped.
    if (a.stop.load()) break;
    PtyMsg msg;
    msg.set_type(PtyMsg::DATA);
    msg.set_data(std::string(buf, static_cast<size_t>(n)));
    if (a.stream->Send(msg)) break;
  }
  errs.Close();
}

// Handles short writes by advancing off, and a non-blocking stdout by waiting for room without a
// time limit.
Error WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return terminal::SystemError("write /dev/stdout", errno);
    off += static_cast<size_t>(n);
  }
  return Error();
}

// RecvMsg does not watch the stop pipe, so a stop is noticed only when a message or an error
// arrives. That is why stopTasks may have to cancel the call.
void pumpShellToStdout(Attachment& a, ErrorQueue& errs) {
  while (!a.stop.load()) {
    PtyMsg msg;
    Error err = a.stream->RecvMsg(&msg);
    if (err) {
      // The robot ending the stream is reported as an error, so the attach does not return
      // success.
      errs.Put(clients::IsEndOfStream(err) ? Error("Robot Disconnected") : err);
      break;
    }
    if (a.stop.load()) break;
    if (msg.type() != PtyMsg::DATA) {
      errs.Put(Error("Input Not Support Type"));
      break;
    }
    if (Error werr = WriteAll(kStdout, msg.data())) {
      errs.Put(werr);
      break;
    }
  }
  errs.Close();
}

}  // namespace

// An error that carries a cause does not count, even with the same text.
bool IsEndOfInput(const Error& err) { return err && err.message() == kEndOfInput && !err.cause(); }

// Blocks until the error is taken or the queue abandoned. With one producer per queue the single
// slot is therefore never overwritten.
void ErrorQueue::Put(Error err) {
  std::unique_lock<std::mutex> lock(hub_->mu);
  if (abandoned_) return;
  pending_ = std::move(err);
  hub_->cv.notify_all();
  hub_->cv.wait(lock, [&] { return !pending_ || abandoned_; });
}

void ErrorQueue::Close() {
  std::lock_guard<std::mutex> lock(hub_->mu);
  closed_ = true;
  hub_->cv.notify_all();
}

// Unlike Close, drops a pending error and frees a thread blocked in Put; without it, joining that
// thread could wait forever.
void ErrorQueue::Abandon() {
  std::lock_guard<std::mutex> lock(hub_->mu);
  abandoned_ = true;
  pending_.reset();
  hub_->cv.notify_all();
}

// All queues must share one hub, since only the first one's mutex and condition are used. If
// several hold errors, the earliest in the list wins. Returns no error once all are closed.
Error waitForChannels(std::vector<ErrorQueue*> queues) {
  if (queues.empty()) return Error();
  std::unique_lock<std::mutex> lock(queues.front()->hub_->mu);
  auto& cv = queues.front()->hub_->cv;
  for (;;) {
    for (auto it = queues.begin(); it != queues.end();) {
      ErrorQueue* q = *it;
      if (q->pending_) {
        Error err = std::move(*q->pending_);
        q->pending_.reset();
        // Releases the thread whose Put is waiting for the slot to empty.
        cv.notify_all();
        return err;
      }
      it = q->closed_ ? queues.erase(it) : it + 1;
    }
    if (queues.empty()) return Error();
    cv.wait(lock);
  }
}

Result<std::unique_ptr<clients::PtyServiceClient>> shellClient() {
  auto conn = ConnectTunnel();
  if (!conn) return conn.error();
  return clients::NewPtyServiceClient(*conn);
}

Error ShellList(const clients::CallContext& ctx) {
  auto client = shellClient();
  if (!client) return client.error();
  auto reply = (*client)->ListSessions(ctx, google::protobuf::Empty());
  if (!reply) return reply.error();
  for (const auto& s : reply->activesessions()) {
    // An unset field reads as a default message, so null is passed to tell a missing id apart. A
    // bad id ends the listing.
    auto id = ToUUID(s.has_sessionid() ? &s.sessionid() : nullptr);
    if (!id) return id.error();
    log::Printf("%s %s", id->String(), ShortText(s.has_create_time() ? &s.create_time() : nullptr));
  }
  return Error();
}

Error ShellClose(const clients::CallContext& ctx, const UUID& session) {
  robot_pty::CloseSessionRequest req;
  req.set_allocated_sessionid(NewUUIDMessage(session));
  auto client = shellClient();
  if (!client) return client.error();
  auto reply = (*client)->CloseSession(ctx, req);
  if (!reply) return reply.error();
  log::Printf("Closed session %s", session.String());
  return Error();
}

Error ShellCreateAndAttach(const clients::CallContext& ctx) {
  auto client = shellClient();
  if (!client) return client.error();
  // Read before the request, so a failure here leaves no session behind on the robot.
  auto size = terminal::GetSize(kStdin);
  if (!size) return size.error();
  robot_pty::CreateSessionsRequest req;
  const char* term = std::getenv("TERM");
  (*req.mutable_envs())["TERM"] = term == nullptr ? "" : term;
  req.mutable_win()->set_rows(size->rows);
  req.mutable_win()->set_cols(size->cols);
  auto reply = (*client)->CreateSession(ctx, req);
  if (!reply) return reply.error();
  auto id = ToUUID(reply->has_sessionid() ? &reply->sessionid() : nullptr);
  if (!id) return id.error();
  // Printed before attaching, so the id is known even if the attach fails.
  log::Printf("Created session %s", id->String());
  return shellAttach(**client, ctx, *id);
}

Error ShellAttach(const clients::CallContext& ctx, const UUID& session) {
  auto client = shellClient();
  if (!client) return client.error();
  return shellAttach(**client, ctx, session);
}

Error shellAttach(clients::PtyServiceClient& client, const clients::CallContext& ctx, const UUID& session) {
  auto opened = client.AttachSession(ctx);
  if (!opened) return opened.error();
  Attachment a;
  a.stream = *opened;
  if (::pipe2(a.stop_fd, O_CLOEXEC) != 0) return terminal::SystemError("attach", errno);

  // Has to be the first message, since the DATA and WINCH messages that follow carry no session
  // id.
  PtyMsg attach;
  attach.set_type(PtyMsg::ATTACH);
  attach.set_allocated_sessionid(NewUUIDMessage(session));
  if (Error err = a.stream->Send(attach)) return err;
  log::Printf("Attached to session %s", session.String());

  // One hub for the three queues lets a single wait cover them all.
  auto hub = std::make_shared<ErrorQueue::Hub>();
  ErrorQueue watcherErrs(hub), stdinErrs(hub), stdoutErrs(hub);
  auto signals = terminal::WinchSignals::Subscribe();
  if (!signals) return signals.error();
  std::thread watcher(watchWindowSize, std::ref(a), std::ref(**signals), std::ref(watcherErrs));
  // The current size goes out at once.
  (*signals)->Notify();

  // Ends every task and waits for them: the stop descriptor wakes the
  // watcher and the input pump; the output pump gets a moment to see the
  // robot's end of the stream, then the call is cancelled under it.
  std::thread input, output;
  // std::thread has no timed join, so this future tells whether the output pump has finished.
  std::future<void> outputDone;
  auto stopTasks = [&] {
    a.Stop();
    (*signals)->Stop();
    // Must come before the joins, as a thread may be blocked in Put with nobody left to take its
    // error.
    for (ErrorQueue* q : {&watcherErrs, &stdinErrs, &stdoutErrs}) q->Abandon();
    if (watcher.joinable()) watcher.join();
    if (input.joinable()) input.join();
    if (output.joinable()) {
      // After 500 ms without an end, cancelling the call makes the blocked RecvMsg return.
      if (outputDone.wait_for(kHalfCloseGrace) != std::future_status::ready) a.stream->context()->TryCancel();
      output.join();
    }
  };

  auto raw = terminal::RawMode::Enter(kStdin);
  if (!raw) {
    // The watcher is already running, and destroying a joinable std::thread would terminate the
    // program.
    stopTasks();
    return raw.error();
  }

  std::promise<void> outputEnded;
  outputDone = outputEnded.get_future();
  input = std::thread(pumpStdinToShell, std::ref(a), std::ref(stdinErrs));
  output = std::thread([&a, &stdoutErrs, ended = std::move(outputEnded)]() mutable {
    pumpShellToStdout(a, stdoutErrs);
    ended.set_value();
  });

  Error err = waitForChannels({&stdinErrs, &stdoutErrs, &watcherErrs});
  // The end of local input is a normal way out and returns success.
  if (IsEndOfInput(err)) {
    (void)a.stream->CloseSend();  // a stream already gone needs no half-close
    (*raw)->Restore();
    stopTasks();
    return Error();
  }
  // The terminal is back to normal before anything is written about it.
  (*raw)->Restore();
  // err is empty when all three queues closed without reporting one.
  if (err) log::Printf("Shell Input or Output exit: %s", err.message());
  stopTasks();
  return err;
}

}  // namespace tallowin::cli::shell
