// Password login against the platform's identity service and the session
// look-up behind its tokens, over the service's public HTTP API.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "robot-libs/authentication/token.h"

namespace tallowin::authentication {

// A client of the identity service's public API.
class KratosClient {
 public:
  explicit KratosClient(std::string public_url) : public_url_(std::move(public_url)) {}

  // "/self-service/login/api": a native login flow; its identifier.
  Result<std::string> CreateNativeLoginFlow(const Context& ctx) const;
  // Completes the flow with the password method: the session token and the
  // session.
  Result<std::pair<std::string, KratosSessionRecord>> UpdateLoginFlowWithPassword(const Context& ctx,
                                                                                  const std::string& flow,
                                                                                  const std::string& identifier,
                                                                                  const std::string& password) const;
  // "/sessions/whoami" with the given header name and value.
  Result<KratosSessionRecord> ToSession(const Context& ctx, const std::string& header, const std::string& value) const;

 private:
  std::string public_url_;
};

// The client for the deployment's identity service ("identity.public_url").
Result<KratosClient> GetKratosClient();

struct PasswordLogin {
  std::unique_ptr<Token> token;
  KratosSession session;
};
Result<PasswordLogin> CreateTokenFromPassword(const Context& ctx, const std::string& identifier,
                                              const std::string& password);

}  // namespace tallowin::authentication
