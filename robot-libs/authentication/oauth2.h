// Browser login through the platform's OAuth2 provider: the
// authorisation-code flow with PKCE (S256), the user pasting the code (or the
// whole redirect address) into the terminal; and OpenID Connect discovery and
// user information for validating the token later.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "robot-libs/authentication/token.h"

namespace tallowin::authentication {

// The client as deployed: "oauth2.issuer", "oauth2.client_id",
// "oauth2.redirect_url" and the secret "oauth2.client_secret".
struct Oauth2Config {
  std::string issuer;
  std::string client_id;
  std::string client_secret;
  std::string redirect_url;
  std::string auth_url;   // issuer + "/oauth2/auth"
  std::string token_url;  // issuer + "/oauth2/token"
  std::vector<std::string> scopes;
};
Result<Oauth2Config> LoadOauth2Config();

// What the user handed back from the browser.
struct AuthCode {
  std::string code;
  std::string state;
};
// Shows the authorisation address and returns the code with its state.
using Prompt = std::function<Result<AuthCode>(const std::string& auth_url)>;
// Makes the prompt for one state text.
using PromptFactory = std::function<Prompt(const std::string& state)>;

// The authorisation address the user opens.
std::string AuthCodeUrl(const Oauth2Config& config, const std::string& state, const std::string& challenge);

Result<Oauth2Token> NewOauth2Token(const Context& ctx, const PromptFactory& factory);

// The token record of the provider's successful token reply received at
// `now`: a JSON object with a non-empty access_token; expires_in (a number
// or a numeric text) sets the expiry, which saturates at the clock's end.
Result<Oauth2Token> TokenFromReply(const http::Response& reply, http::Time now);

// PKCE helpers.
std::string CodeChallengeS256(const std::string& verifier);
std::string base64URLEncode(const std::string& bytes);
// n random bytes from a cryptographic source, URL-safe base64 with padding.
Result<std::string> randString(size_t n);

// OpenID Connect discovery (the issuer must name itself as configured), then
// the user information for the access token.
Result<UserInfo> FetchUserInfo(const Context& ctx, const Oauth2Token& token);

}  // namespace tallowin::authentication
