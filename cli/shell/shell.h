// The remote shell: lists, creates, attaches to and closes shell sessions
// on one robot through the tunnel gateway. Every call context passed in
// already carries the robot's routing metadata.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/clients/call.h"
#include "cli/clients/pty_client.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::shell {

// A PtyService client over a fresh tunnel-gateway connection, or the error
// of the connection.
Result<std::unique_ptr<clients::PtyServiceClient>> shellClient();

// Logs every session of the robot: its identifier and creation time.
Error ShellList(const clients::CallContext& ctx);
// Creates a session sized to the terminal on standard input, then attaches.
Error ShellCreateAndAttach(const clients::CallContext& ctx);
// Attaches to an existing session.
Error ShellAttach(const clients::CallContext& ctx, const UUID& session);
// Ends a session on the robot.
Error ShellClose(const clients::CallContext& ctx, const UUID& session);

// The attachment itself: standard input in raw mode, keystrokes to the
// session, the session's output to standard output, window sizes passed on.
// It ends at the first error of its tasks; the end of standard input is a
// normal end. The terminal is restored on every way out, the process's
// abnormal end and SIGTERM, SIGHUP, SIGINT and SIGQUIT included.
Error shellAttach(clients::PtyServiceClient& client, const clients::CallContext& ctx, const UUID& session);

// An unbuffered queue of errors between one task and the waiting side: Put
// waits until the error is taken (or the queue is abandoned); the task
// closes its queue when it ends. Queues waited on together share one hub.
class ErrorQueue {
 public:
  struct Hub {
    std::mutex mu;
    std::condition_variable cv;
  };
  explicit ErrorQueue(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}

  void Put(Error err);
  void Close();
  // Nobody waits any more: pending and later Puts return at once.
  void Abandon();

 private:
  friend Error waitForChannels(std::vector<ErrorQueue*> queues);
  std::shared_ptr<Hub> hub_;
  std::optional<Error> pending_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// Waits on all queues at once: the first error put into any of them, or no
// error once every queue is closed. All queues must share one hub.
Error waitForChannels(std::vector<ErrorQueue*> queues);

// The end-of-input condition that ends an attachment normally.
bool IsEndOfInput(const Error& err);

}  // namespace tallowin::cli::shell
