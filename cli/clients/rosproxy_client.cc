/*
 * Opens the three rosproxy streams through one helper. Each operation passes OpenStream a lambda
 * that starts its call on the stub and wraps it in the matching stream type; OpenStream supplies
 * the context and turns a failed context or a null stream into an error result.
 */
#include "cli/clients/rosproxy_client.h"

namespace tallowin::cli::clients {

namespace {

// Opens a stream through stub method open, which takes the fresh client
// context (and, for a client stream, the reply to fill).
template <typename S, typename Open>
CallResult<std::shared_ptr<S>> OpenStream(const CallContext& ctx, const char* method, Open open) {
  using R = CallResult<std::shared_ptr<S>>;
  auto client_ctx = NewClientContext(ctx);
  if (!client_ctx) return R(client_ctx.error(), grpc::StatusCode::INVALID_ARGUMENT, client_ctx.error().message());
  // Ownership of the context passes to the lambda, which either stores it in the stream or drops
  // it on failure.
  std::shared_ptr<S> stream = open(std::move(client_ctx.value()));
  if (!stream) return R(Errorf("%s: the stream could not be opened", method), grpc::StatusCode::UNKNOWN, "");
  return R(std::move(stream));
}

}  // namespace

CallResult<std::shared_ptr<TopicDataStream>> RobotProxyClient::TopicData(const CallContext& ctx) {
  return OpenStream<TopicDataStream>(ctx, "TopicData", [&](std::unique_ptr<grpc::ClientContext> c) {
    auto s = stub_->TopicData(c.get());
    // The context must live as long as the call, so the stream object takes it over; the move
    // leaves its address unchanged.
    return s ? std::make_shared<TopicDataStream>(std::move(c), std::move(s)) : nullptr;
  });
}

CallResult<std::shared_ptr<TopicStatusDataStream>> RobotProxyClient::TopicStatusData(const CallContext& ctx) {
  return OpenStream<TopicStatusDataStream>(ctx, "TopicStatusData", [&](std::unique_ptr<grpc::ClientContext> c) {
    auto s = stub_->TopicStatusData(c.get());
    return s ? std::make_shared<TopicStatusDataStream>(std::move(c), std::move(s)) : nullptr;
  });
}

CallResult<std::shared_ptr<TeleControlStream>> RobotProxyClient::TeleControl(const CallContext& ctx) {
  return OpenStream<TeleControlStream>(ctx, "TeleControl", [&](std::unique_ptr<grpc::ClientContext> c) {
    // The reply sits on the heap because gRPC keeps this pointer and fills the message later, when
    // the call finishes; a local variable would be gone by then.
    auto reply = std::make_unique<rosproxy::TeleControlResp>();
    auto s = stub_->TeleControl(c.get(), reply.get());
    return s ? std::make_shared<TeleControlStream>(std::move(c), std::move(reply), std::move(s)) : nullptr;
  });
}

}  // namespace tallowin::cli::clients
