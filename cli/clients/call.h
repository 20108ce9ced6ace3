// What every service client shares: the call context, the result of a call
// with its gRPC status kept beside the error, and the unary call itself.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::cli::clients {

// The caller's side of one call: the outgoing metadata, in order. Every call
// gets a fresh grpc::ClientContext made from it; no call sets a deadline.
struct CallContext {
  std::vector<std::pair<std::string, std::string>> metadata;
};

// The context of a call meant for one robot behind the tunnel gateway:
// "hostname" = robot, and "tunnel" = tunnel when tunnel is not empty.
// Fails when either text cannot be sent as call metadata.
Result<CallContext> RobotCallContext(const std::string& robot, const std::string& tunnel = "");

// Checks that a key and value can go out as call metadata (gRPC aborts the
// process on an illegal one): keys of lower-case letters, digits, "-", "_"
// and "."; text values of printable ASCII only, so no CR or LF.
Error CheckMetadata(const std::string& key, const std::string& value);

// A fresh grpc::ClientContext carrying ctx's metadata.
Result<std::unique_ptr<grpc::ClientContext>> NewClientContext(const CallContext& ctx);

// The name of a status code as gRPC spells it ("NotFound", "Unavailable").
std::string StatusCodeName(grpc::StatusCode code);
// The text of a failed status: "rpc error: code = <name> desc = <message>".
std::string StatusText(const grpc::Status& status);

// A response or an error, never both; a failed call also keeps the status
// code and the peer's own message. Converts to Result<T> by slicing.
template <typename T>
class CallResult : public Result<T> {
 public:
  CallResult(T value) : Result<T>(std::move(value)) {}  // NOLINT
  CallResult(Error error, grpc::StatusCode code, std::string description)
      : Result<T>(std::move(error)), code_(code), description_(std::move(description)) {}
  static CallResult FromStatus(const grpc::Status& status) {
    return CallResult(Error(StatusText(status)), status.error_code(), status.error_message());
  }

  // grpc::StatusCode::OK for a success.
  grpc::StatusCode code() const { return code_; }
  // The status message exactly as the peer sent it (empty on success).
  const std::string& description() const { return description_; }

 private:
  grpc::StatusCode code_ = grpc::StatusCode::OK;
  std::string description_;
};

// One unary call through a generated stub method, its reply parsed into
// *response (which may live on an arena); returns response. The stub
// addresses the method by its full name; nothing is added to the call
// beyond ctx.
template <typename Stub, typename Req, typename Resp>
CallResult<Resp*> UnaryInto(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*),
                            const CallContext& ctx, const Req& request, Resp* response) {
  auto client_ctx = NewClientContext(ctx);
  if (!client_ctx) {
    return CallResult<Resp*>(client_ctx.error(), grpc::StatusCode::INVALID_ARGUMENT, client_ctx.error().message());
  }
  grpc::Status status = (stub.*method)(client_ctx->get(), request, response);
  if (!status.ok()) return CallResult<Resp*>::FromStatus(status);
  return CallResult<Resp*>(response);
}

// One unary call through a generated stub method, its reply returned.
template <typename Stub, typename Req, typename Resp>
CallResult<Resp> Unary(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*),
                       const CallContext& ctx, const Req& request) {
  Resp response;
  auto into = UnaryInto(stub, method, ctx, request, &response);
  if (!into) return CallResult<Resp>(into.error(), into.code(), into.description());
  return CallResult<Resp>(std::move(response));
}

}  // namespace tallowin::cli::clients
