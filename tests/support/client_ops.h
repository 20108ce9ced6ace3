// Tables of client operations for tests: each entry calls one operation of
// one typed client over a channel and reports what came of it, so that one
// loop can run every operation of a set of clients against one server.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cli/clients/call.h"

namespace tallowin::testing {

struct CallOutcome {
  bool ok = false;
  grpc::StatusCode code = grpc::StatusCode::OK;
  std::string description;  // the status message as the peer sent it
  std::string error;        // the error text
  std::string sent;         // the request as the client was given it, encoded
  std::string reply;        // the reply as the client returned it, encoded
};

using ClientOp = std::function<CallOutcome(const std::shared_ptr<grpc::Channel>&, const cli::clients::CallContext&)>;

template <typename M>
struct ClientMethodTraits;
template <typename C, typename R, typename Q>
struct ClientMethodTraits<R (C::*)(const cli::clients::CallContext&, const Q&)> {
  using Client = C;
  using Request = Q;
};

// The operation `method` of a client made over the channel, called with the
// request decoded from `request` (empty: a default request).
template <typename Method>
ClientOp ClientCall(Method method, std::string request = "") {
  return [method, request](const std::shared_ptr<grpc::Channel>& ch, const cli::clients::CallContext& ctx) {
    typename ClientMethodTraits<Method>::Client client(ch);
    typename ClientMethodTraits<Method>::Request req;
    EXPECT_TRUE(req.ParseFromString(request));
    auto r = (client.*method)(ctx, req);
    CallOutcome out{r.ok(), r.code(), r.description(), r.error().message(), req.SerializeAsString(), ""};
    if (r.ok()) out.reply = r->SerializeAsString();
    return out;
  };
}

}  // namespace tallowin::testing
