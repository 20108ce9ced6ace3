// The streams of the robot middleware bridge's client, declared ahead of the
// client (cloud/rosproxy.client.h, generated).
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <utility>

#include "cli/clients/call.h"
#include "cli/clients/pty_stream.h"
#include "cloud/rosproxy.grpc.pb.h"

namespace tallowin::cli::clients {

// A stream of messages both ways. Send and CloseSend are serialised on one
// lock, so several threads may send while one receives. Recv reports the
// peer's normal end of the stream as the end-of-stream indication
// (IsEndOfStream) and a failed call by its status.
template <typename W, typename R>
class BidiStream {
 public:
  BidiStream(std::unique_ptr<grpc::ClientContext> context, std::unique_ptr<grpc::ClientReaderWriter<W, R>> stream)
      : context_(std::move(context)), stream_(std::move(stream)) {}
  ~BidiStream() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      context_->TryCancel();
      stream_->Finish();
    }
  }
  BidiStream(const BidiStream&) = delete;
  BidiStream& operator=(const BidiStream&) = delete;

  Error Send(const W& msg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || closed_) return Error("send on a closed stream");
    if (!stream_->Write(msg)) return Error("stream closed by the peer");
    return Error();
  }
  // Half-closes the sending side; messages from the peer may still arrive.
  Error CloseSend() {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || closed_) return Error();
    closed_ = true;
    if (!stream_->WritesDone()) return Error("half-close failed: stream closed by the peer");
    return Error();
  }
  CallResult<R> Recv() {
    R msg;
    if (stream_->Read(&msg)) return CallResult<R>(std::move(msg));
    grpc::Status status = finish();
    if (status.ok()) return CallResult<R>(Error(kEndOfStream), grpc::StatusCode::OK, "");
    return CallResult<R>::FromStatus(status);
  }
  Error RecvMsg(R* msg) {
    if (stream_->Read(msg)) return Error();
    grpc::Status status = finish();
    return status.ok() ? Error(kEndOfStream) : Error(StatusText(status));
  }
  grpc::ClientContext* context() { return context_.get(); }

 private:
  grpc::Status finish() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      final_ = stream_->Finish();
      finished_ = true;
    }
    return final_;
  }

  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<grpc::ClientReaderWriter<W, R>> stream_;
  std::mutex mu_;
  bool closed_ = false;
  bool finished_ = false;
  grpc::Status final_;
};

// A stream of messages from the client, answered with one reply once the
// client closes its side.
template <typename W, typename R>
class ClientStream {
 public:
  ClientStream(std::unique_ptr<grpc::ClientContext> context, std::unique_ptr<R> reply,
               std::unique_ptr<grpc::ClientWriter<W>> stream)
      : context_(std::move(context)), reply_(std::move(reply)), stream_(std::move(stream)) {}
  ~ClientStream() {
    if (!finished_) {
      context_->TryCancel();
      stream_->Finish();
    }
  }
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  Error Send(const W& msg) {
    if (finished_) return Error("send on a closed stream");
    if (!stream_->Write(msg)) return Error("stream closed by the peer");
    return Error();
  }
  // Closes the sending side and waits for the reply.
  CallResult<R> CloseAndRecv() {
    if (finished_) return CallResult<R>(Error("stream already closed"), grpc::StatusCode::FAILED_PRECONDITION, "");
    finished_ = true;
    stream_->WritesDone();
    grpc::Status status = stream_->Finish();
    if (!status.ok()) return CallResult<R>::FromStatus(status);
    return CallResult<R>(std::move(*reply_));
  }
  grpc::ClientContext* context() { return context_.get(); }

 private:
  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<R> reply_;  // filled by the call when it finishes
  std::unique_ptr<grpc::ClientWriter<W>> stream_;
  bool finished_ = false;
};

using TopicDataStream = BidiStream<rosproxy::TopicDataReq, rosproxy::TopicDataResp>;
using TopicStatusDataStream = BidiStream<rosproxy::TopicStatusDataReq, rosproxy::TopicStatusDataResp>;
using TeleControlStream = ClientStream<rosproxy::TeleControlReq, rosproxy::TeleControlResp>;

}  // namespace tallowin::cli::clients
