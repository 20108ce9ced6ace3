/*
 * Checks a caller's metadata, copies it into the grpc::ClientContext of one call, and turns a
 * failed status into text. RobotCallContext checks its pairs early, so a bad robot name fails
 * before a call is tried. NewClientContext checks again, because CallContext is a plain struct
 * that can also be filled by hand.
 */
#include "cli/clients/call.h"

namespace tallowin::cli::clients {

Error CheckMetadata(const std::string& key, const std::string& value) {
  if (key.empty()) return Error("call metadata key is empty");
  for (unsigned char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok)
      return Errorf("call metadata key %s: only lower-case letters, digits, '-', '_' and '.' are allowed", key.c_str());
  }
  // gRPC base64-encodes the value of a "-bin" key, so its bytes need no check. The size test
  // leaves the bare key "-bin" to the text rule.
  if (key.size() > 4 && key.compare(key.size() - 4, 4, "-bin") == 0) return Error();
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7e) {
      return Errorf("call metadata %s: the value must be printable ASCII without line breaks (byte 0x%02x)",
                    key.c_str(), c);
    }
  }
  return Error();
}

Result<CallContext> RobotCallContext(const std::string& robot, const std::string& tunnel) {
  CallContext ctx;
  ctx.metadata.emplace_back("hostname", robot);
  if (!tunnel.empty()) ctx.metadata.emplace_back("tunnel", tunnel);
  for (const auto& [key, value] : ctx.metadata) {
    if (Error err = CheckMetadata(key, value)) return err;
  }
  return ctx;
}

Result<std::unique_ptr<grpc::ClientContext>> NewClientContext(const CallContext& ctx) {
  auto client_ctx = std::make_unique<grpc::ClientContext>();
  for (const auto& [key, value] : ctx.metadata) {
    if (Error err = CheckMetadata(key, value)) return err;
    // Pairs with the same key are all sent; a later one does not replace an earlier one.
    client_ctx->AddMetadata(key, value);
  }
  return client_ctx;
}

std::string StatusCodeName(grpc::StatusCode code) {
  // Indexed by the numeric status code, so the order must follow grpc::StatusCode from 0 to 16.
  static const char* const kNames[] = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  int n = static_cast<int>(code);
  // Code 5 gives "NotFound"; 17 and -1 lie outside the table and give "Code(17)" and "Code(-1)".
  if (n >= 0 && n < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return kNames[n];
  return "Code(" + std::to_string(n) + ")";
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + StatusCodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace tallowin::cli::clients
