// A robot's remote-shell service with real shells: each session is /bin/sh
// under a pseudo-terminal of its own (forkpty), living until CloseSession.
// An attachment relays the keyboard's DATA frames to the shell, the shell's
// output back as DATA frames, and WINCH frames to the terminal size.
#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/robot_pty.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

// Starts /bin/sh -i on a new pseudo-terminal of the given size, with TERM
// set to term and the prompt "$ "; the shell's pid and the terminal's master
// side (close-on-exec) come back. False when no terminal could be made.
bool StartShell(const std::string& term, const robot_pty::WinSize& win, pid_t* pid, int* master);

// Writes all of data to a terminal's master side; false on an error.
bool WriteToTerminal(int master, const std::string& data);

class RobotPtyFake final : public robot_pty::PtyService::CallbackService {
 public:
  RobotPtyFake();
  ~RobotPtyFake() override;

  CallLog& log() { return log_; }

  // Every frame received on AttachSession streams, in order.
  std::vector<robot_pty::PtyMsg> Frames();
  // Number of attachments whose client half-closed its side.
  int HalfCloses();
  // Waits until a received frame satisfies pred (true) or timeout_ms passes.
  bool WaitForFrame(const std::function<bool(const robot_pty::PtyMsg&)>& pred, int timeout_ms);
  // A frame sent to the client right after a valid ATTACH (for example an
  // ATTACH_RESPONSE the client must refuse).
  void SetFrameAfterAttach(robot_pty::PtyMsg frame);
  // Makes a session that is not backed by a shell (ListSessions shows it).
  void AddIdleSession(const std::string& raw_id, const google::protobuf::Timestamp& created);
  // The session identifiers (raw 16 bytes) in creation order.
  std::vector<std::string> SessionIds();

  grpc::ServerUnaryReactor* CreateSession(grpc::CallbackServerContext* ctx, const robot_pty::CreateSessionsRequest* req,
                                          robot_pty::CreateSessionsResponse* resp) override;
  grpc::ServerUnaryReactor* ListSessions(grpc::CallbackServerContext* ctx, const google::protobuf::Empty* req,
                                         robot_pty::ListSessionsResponse* resp) override;
  grpc::ServerUnaryReactor* CloseSession(grpc::CallbackServerContext* ctx, const robot_pty::CloseSessionRequest* req,
                                         robot_pty::CloseSessionResponse* resp) override;
  grpc::ServerBidiReactor<robot_pty::PtyMsg, robot_pty::PtyMsg>* AttachSession(
      grpc::CallbackServerContext* ctx) override;

  struct Session {
    std::string id;  // raw 16 bytes
    google::protobuf::Timestamp created;
    pid_t pid = -1;   // the shell; -1 for an idle session
    int master = -1;  // the pseudo-terminal's master side
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Ends the shell and closes the terminal once nothing holds the session.
    ~Session();
  };

 private:
  class Attachment;
  friend class Attachment;

  void Record(const robot_pty::PtyMsg& frame);
  void RecordHalfClose();
  std::shared_ptr<Session> Find(const std::string& id);
  // Drops a session whose shell has exited.
  void Forget(const std::string& id);

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<robot_pty::PtyMsg> frames_;
  int half_closes_ = 0;
  std::optional<robot_pty::PtyMsg> after_attach_;
  CallLog log_{"robot_pty.PtyService"};
};

}  // namespace tallowin::platform::fakes
