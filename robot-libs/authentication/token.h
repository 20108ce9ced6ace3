// Login tokens, the sessions they validate to and the identities behind
// them. A token is either the identity service's session token or cookie, or
// an OAuth2 token of the platform's provider; its stored form is the JSON of
// TokenJson. Token texts are never logged or printed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "robot-libs/authentication/http.h"
#include "robot-libs/command/command.h"
#include "robot-libs/utils/error.h"

namespace tallowin::authentication {

using Context = command::Context;
using Uuid = std::array<uint8_t, 16>;

// Canonical lower-case text (8-4-4-4-12); the nil UUID for text that is not
// a UUID.
std::string UuidText(const Uuid& u);
Uuid UuidFromText(const std::string& text);

enum class TokenType : int { kSession = 0, kCookie = 1, kOauth2 = 2 };
std::string String(TokenType t);  // "Session", "Cookie", "Oauth2"

class Identity {
 public:
  virtual ~Identity() = default;
  virtual std::string GetEmail() const = 0;
  virtual std::string GetFullname() const = 0;
  virtual std::string GetUsername() const = 0;
  virtual Uuid GetUuid() const = 0;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual std::unique_ptr<Identity> GetIdentity() const = 0;
  virtual bool IsValid() const = 0;
};

class Token {
 public:
  virtual ~Token() = default;
  virtual TokenType GetTokenType() const = 0;
  virtual Result<std::string> ToJson() const = 0;
  virtual Result<std::unique_ptr<Session>> Validate(const Context& ctx) const = 0;
};

// The stored form of every token.
struct TokenJson {
  int64_t TokenType = 0;
  std::string Token;
};
std::string EncodeTokenJson(const TokenJson& t);
Result<TokenJson> DecodeTokenJson(const std::string& text);

// ---- identity service -------------------------------------------------

// The identity service's identity and session records, as far as the tool
// reads them.
struct KratosIdentityRecord {
  std::string id;
  nlohmann::json traits = nlohmann::json::object();
};
struct KratosSessionRecord {
  std::string id;
  std::optional<bool> active;
  std::optional<http::Time> expires_at;
  KratosIdentityRecord identity;
};
// Reads a session record; a reply that is not one is an error.
Result<KratosSessionRecord> ParseKratosSession(const nlohmann::json& j);

class KratosIdentity : public Identity {
 public:
  explicit KratosIdentity(KratosIdentityRecord identity) : identity(std::move(identity)) {}
  std::string GetEmail() const override;
  std::string GetFullname() const override;
  std::string GetUsername() const override;
  Uuid GetUuid() const override;

  KratosIdentityRecord identity;
};

class KratosSession : public Session {
 public:
  KratosSession() = default;
  explicit KratosSession(KratosSessionRecord s) : session(std::move(s)) {}
  std::unique_ptr<Identity> GetIdentity() const override;
  bool IsValid() const override;
  bool IsExpired() const;

  std::optional<KratosSessionRecord> session;
};

class KratosSessionToken : public Token {
 public:
  explicit KratosSessionToken(std::string token) : token(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::kSession; }
  Result<std::string> ToJson() const override;
  Result<std::unique_ptr<Session>> Validate(const Context& ctx) const override;

  std::string token;
};

class KratosCookieToken : public Token {
 public:
  explicit KratosCookieToken(std::string token) : token(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::kCookie; }
  Result<std::string> ToJson() const override;
  Result<std::unique_ptr<Session>> Validate(const Context& ctx) const override;

  std::string token;
};

// ---- OAuth2 provider --------------------------------------------------

// The OAuth2 token record as stored.
struct Oauth2Token {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  std::optional<http::Time> expiry;  // none when the provider gave no lifetime
  int64_t expires_in = 0;
};
std::string EncodeOauth2Token(const Oauth2Token& t);
Result<Oauth2Token> DecodeOauth2Token(const std::string& text);

// The user information of the OpenID Connect provider.
struct UserInfo {
  std::string subject;
  std::string email;
  nlohmann::json claims = nlohmann::json::object();
};

// The claims the tool reads from the user information.
struct Claim {
  std::string PreferredUsername;  // "preferred_username"
};

class HydraSession : public Session, public Identity {
 public:
  explicit HydraSession(UserInfo info) : info(std::move(info)) {}
  std::unique_ptr<Identity> GetIdentity() const override;
  bool IsValid() const override { return true; }
  std::string GetEmail() const override;
  std::string GetFullname() const override;
  std::string GetUsername() const override;
  Uuid GetUuid() const override;

  UserInfo info;
};

class HydraOauth2Token : public Token {
 public:
  explicit HydraOauth2Token(Oauth2Token token) : token(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::kOauth2; }
  Result<std::string> ToJson() const override;
  Result<std::unique_ptr<Session>> Validate(const Context& ctx) const override;

  Oauth2Token token;
};

std::unique_ptr<HydraOauth2Token> NewHydraOauth2Token(Oauth2Token token);

// Rebuilds a token from the two stored fields; nullptr for an unknown type or
// an OAuth2 text that does not decode.
std::unique_ptr<Token> FromJson(int64_t token_type, const std::string& token);

// base64 with the standard or the URL-safe alphabet, with or without "="
// padding; and the strict reverse of the standard alphabet without padding.
std::string Base64Encode(const std::string& bytes, bool url_alphabet, bool pad);
std::optional<std::string> DecodeRawStdBase64(const std::string& text);

}  // namespace tallowin::authentication
