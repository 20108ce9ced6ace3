// The stream of the remote-shell service's AttachSession, declared ahead of
// its client (cloud/robot_pty.client.h, generated), and the end-of-stream
// indication every stream of the clients shares.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <string>

#include "cli/clients/call.h"
#include "cloud/robot_pty.grpc.pb.h"

namespace tallowin::cli::clients {

// The text of the end-of-stream indication of Recv and RecvMsg.
inline constexpr char kEndOfStream[] = "EOF";
// True when err is the end of the robot's stream rather than a failure.
bool IsEndOfStream(const Error& err);

// One AttachSession stream of PtyMsg frames in both directions.
// Send and CloseSend may be called from several threads: they are serialised
// on one lock. One thread may receive while others send.
class AttachSessionStream {
 public:
  AttachSessionStream(std::unique_ptr<grpc::ClientContext> context,
                      std::unique_ptr<grpc::ClientReaderWriter<robot_pty::PtyMsg, robot_pty::PtyMsg>> stream);
  ~AttachSessionStream();
  AttachSessionStream(const AttachSessionStream&) = delete;
  AttachSessionStream& operator=(const AttachSessionStream&) = delete;

  // Sends one frame; fails once the stream is over.
  Error Send(const robot_pty::PtyMsg& msg);
  // Half-closes the sending side; frames from the robot may still arrive.
  Error CloseSend();
  // The next frame from the robot; at the robot's normal end of the stream
  // the end-of-stream indication (IsEndOfStream), else the call's status.
  CallResult<robot_pty::PtyMsg> Recv();
  // As Recv, reading into a caller's message.
  Error RecvMsg(robot_pty::PtyMsg* msg);

  // The call's context: header and trailer metadata, cancellation.
  grpc::ClientContext* context() { return context_.get(); }

 private:
  // One frame, or the end of the stream or the call's status.
  Error read(robot_pty::PtyMsg* msg, grpc::StatusCode* code, std::string* description);
  // Reads the final status once the robot's side has ended.
  Error finish(grpc::StatusCode* code, std::string* description);

  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<grpc::ClientReaderWriter<robot_pty::PtyMsg, robot_pty::PtyMsg>> stream_;
  std::mutex send_mu_;  // serialises Send, CloseSend and finish
  bool send_closed_ = false;
  bool finished_ = false;
  grpc::Status final_;  // valid once finished_
};

}  // namespace tallowin::cli::clients
