/*
 * Runs one remote-shell stream over gRPC and opens it for PtyServiceClient. AttachSession makes
 * the context, starts the call and hands both to an AttachSessionStream. Recv and RecvMsg share
 * read, which turns to finish once no more frames come; finish collects the status once and keeps
 * it in final_, where later sends find it.
 */
#include "cli/clients/pty_client.h"

namespace tallowin::cli::clients {

using robot_pty::PtyMsg;

// An error that wraps a cause does not count, even if its own text is "EOF".
bool IsEndOfStream(const Error& err) { return err && err.message() == kEndOfStream && !err.cause(); }

AttachSessionStream::AttachSessionStream(std::unique_ptr<grpc::ClientContext> context,
                                         std::unique_ptr<grpc::ClientReaderWriter<PtyMsg, PtyMsg>> stream)
    : context_(std::move(context)), stream_(std::move(stream)) {}

AttachSessionStream::~AttachSessionStream() {
  std::lock_guard<std::mutex> lock(send_mu_);
  if (!finished_) {
    // Ends the call on both sides; a reader still blocked sees the cancel.
    context_->TryCancel();
    // Finish waits for the call's status, so without the cancel before it the destructor could
    // block for as long as the robot keeps the session open.
    final_ = stream_->Finish();
    finished_ = true;
  }
}

Error AttachSessionStream::Send(const PtyMsg& msg) {
  std::lock_guard<std::mutex> lock(send_mu_);
  // After a normal end a sender gets the same end-of-stream indication as the reader.
  if (finished_) return final_.ok() ? Error(kEndOfStream) : Error(StatusText(final_));
  if (send_closed_) return Error("send on a half-closed stream");
  if (!stream_->Write(msg)) {
    // The call is over; its status tells why.
    return Error("stream closed by the peer");
  }
  return Error();
}

Error AttachSessionStream::CloseSend() {
  std::lock_guard<std::mutex> lock(send_mu_);
  if (send_closed_ || finished_) return Error();
  // Set before the attempt, since WritesDone may be issued only once; after a failed half-close a
  // second CloseSend returns success.
  send_closed_ = true;
  if (!stream_->WritesDone()) return Error("half-close failed: stream closed by the peer");
  return Error();
}

Error AttachSessionStream::finish(grpc::StatusCode* code, std::string* description) {
  std::lock_guard<std::mutex> lock(send_mu_);
  if (!finished_) {
    final_ = stream_->Finish();
    finished_ = true;
  }
  *code = final_.error_code();
  *description = final_.error_message();
  // A normal end is an error paired with code OK, so callers must test the error, not the code.
  if (final_.ok()) return Error(kEndOfStream);
  return Error(StatusText(final_));
}

CallResult<PtyMsg> AttachSessionStream::Recv() {
  PtyMsg msg;
  grpc::StatusCode code = grpc::StatusCode::OK;
  std::string description;
  if (Error err = read(&msg, &code, &description)) return CallResult<PtyMsg>(std::move(err), code, description);
  return CallResult<PtyMsg>(std::move(msg));
}

Error AttachSessionStream::RecvMsg(PtyMsg* msg) {
  grpc::StatusCode code;
  std::string description;
  return read(msg, &code, &description);
}

Error AttachSessionStream::read(PtyMsg* msg, grpc::StatusCode* code, std::string* description) {
  // Read blocks without holding send_mu_; under the lock, an idle robot would stall every Send.
  if (stream_->Read(msg)) return Error();
  return finish(code, description);
}

CallResult<std::shared_ptr<AttachSessionStream>> PtyServiceClient::AttachSession(const CallContext& ctx) {
  using R = CallResult<std::shared_ptr<AttachSessionStream>>;
  auto client_ctx = NewClientContext(ctx);
  if (!client_ctx) {
    return R(client_ctx.error(), grpc::StatusCode::INVALID_ARGUMENT, client_ctx.error().message());
  }
  auto stream = stub_->AttachSession(client_ctx->get());
  if (!stream) return R(Error("AttachSession: the stream could not be opened"), grpc::StatusCode::UNKNOWN, "");
  // The call already uses the context by raw pointer; moving the unique_ptr keeps its address and
  // lets the stream own it.
  return R(std::make_shared<AttachSessionStream>(std::move(client_ctx.value()), std::move(stream)));
}

}  // namespace tallowin::cli::clients
