/*
 * Obtains OAuth2 access tokens by the authorisation code flow with PKCE and reads the user's
 * details with them. NewOauth2Token loads the settings, makes a fresh verifier and state, has the
 * user visit the address from AuthCodeUrl, and trades the returned code for a token that
 * TokenFromReply parses. FetchUserInfo finds the user-info endpoint through the provider's
 * discovery document and calls it with the token. HydraOauth2Token::Validate relies on that call.
 */
#include "robot-libs/authentication/oauth2.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "robot-libs/configure/deployment.h"
#include "robot-libs/utils/json.h"

namespace tallowin::authentication {
namespace {

using Json = nlohmann::json;

// A refused request: the status, and the provider's error code and
// description when it gave them.
Error ProviderError(const std::string& prefix, const http::Response& r) {
  // A full text reads "oauth2: cannot fetch token: 400 Bad Request: invalid_grant (description)".
  // A body that is not JSON leaves just the prefix and the status.
  std::string text = prefix + r.status_text;
  Json j = ParseWholeJson<Json>(r.body, /*allow_exceptions=*/false);
  if (!j.is_discarded() && j.is_object() && j.contains("error") && j["error"].is_string()) {
    text += ": " + j["error"].get<std::string>();
    if (j.contains("error_description") && j["error_description"].is_string()) {
      text += " (" + j["error_description"].get<std::string>() + ")";
    }
  }
  return Error(text);
}

Result<Json> JsonObject(const http::Response& r, const char* what) {
  Json j = ParseWholeJson<Json>(r.body, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Errorf("malformed %s from the OAuth2 provider", what);
  return j;
}

// A missing field and one of another type both give an empty string, so callers test for empty
// alone.
std::string TextField(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// The current time is a parameter, so the expiry depends on nothing but the arguments.
Result<Oauth2Token> TokenFromReply(const http::Response& reply, http::Time now) {
  auto j = JsonObject(reply, "token reply");
  if (!j.ok()) return j.error();
  Oauth2Token token;
  token.access_token = TextField(*j, "access_token");
  token.token_type = TextField(*j, "token_type");
  token.refresh_token = TextField(*j, "refresh_token");
  if (token.access_token.empty()) return Error("oauth2: server response missing access_token");
  if (auto e = j->find("expires_in"); e != j->end()) {
    // The lifetime is accepted as a number or as text. Text that does not start with a number
    // gives 0, which is handled like an absent lifetime.
    if (e->is_number_integer()) {
      token.expires_in = e->get<int64_t>();
    } else if (e->is_string()) {
      token.expires_in = std::strtoll(e->get<std::string>().c_str(), nullptr, 10);
    }
  }
  // Without a positive lifetime, expiry keeps its default.
  if (token.expires_in > 0) {
    // A lifetime beyond what the clock holds (about 292 years from 1970)
    // expires at the clock's end.
    using std::chrono::seconds;
    // A time before 1970 would make the subtraction overflow, hence the lower bound of the epoch.
    auto left = std::chrono::duration_cast<seconds>(http::Time::max() - std::max(now, http::Time{})).count();
    // Comparing with left first keeps the addition within the clock's range. A lifetime of 3600
    // received at 12:00 expires at 13:00.
    token.expiry = token.expires_in >= left ? http::Time::max() : now + seconds(token.expires_in);
  }
  return token;
}

Result<Oauth2Config> LoadOauth2Config() {
  Oauth2Config c;
  // Pairs each setting with the field it fills; the first one that cannot be read ends the load.
  for (auto [key, out] : {std::pair{"oauth2.issuer", &c.issuer}, std::pair{"oauth2.client_id", &c.client_id},
                          std::pair{"oauth2.redirect_url", &c.redirect_url}}) {
    auto v = configure::Setting(key);
    if (!v.ok()) return v.error();
    *out = *v;
  }
  auto secret = configure::Secret("oauth2.client_secret");
  if (!secret.ok()) return secret.error();
  c.client_secret = *secret;
  // Both endpoints below are built on the issuer, so checking it covers their scheme and host too.
  if (Error e = http::CheckUrl(c.issuer)) return e;
  c.auth_url = http::JoinUrl(c.issuer, "/oauth2/auth");
  c.token_url = http::JoinUrl(c.issuer, "/oauth2/token");
  c.scopes = {"openid", "profile", "username", "email"};
  return c;
}

std::string base64URLEncode(const std::string& bytes) { return Base64Encode(bytes, true, false); }

// Hashes the verifier's text, not the random bytes behind it, because the text is what the
// provider receives and hashes for comparison.
std::string CodeChallengeS256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64URLEncode(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

// The argument counts random bytes, not characters: 6 bytes become 8 characters. A failing
// generator is an error, with no weaker source in its place.
Result<std::string> randString(size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    return Error("no random bytes from the system's cryptographic source");
  }
  return Base64Encode(bytes, true, true);
}

std::string AuthCodeUrl(const Oauth2Config& c, const std::string& state, const std::string& challenge) {
  std::string scopes;
  // Encode later turns the spaces into "+", giving "openid+profile+username+email".
  for (const auto& s : c.scopes) scopes += (scopes.empty() ? "" : " ") + s;
  http::Params params = {
      {"response_type", "code"}, {"client_id", c.client_id},    {"redirect_uri", c.redirect_url}, {"scope", scopes},
      {"state", state},          {"code_challenge", challenge}, {"code_challenge_method", "S256"}};
  // An address that already has a query is extended with "&".
  return c.auth_url + (c.auth_url.find('?') == std::string::npos ? "?" : "&") + http::Encode(params);
}

Result<Oauth2Token> NewOauth2Token(const Context&, const PromptFactory& factory) {
  auto config = LoadOauth2Config();
  if (!config.ok()) return config.error();
  // 36 bytes give 48 characters, within the 43 to 128 that PKCE allows. As 36 is a multiple of 3,
  // base64 needs no padding here.
  auto verifier = randString(36);
  if (!verifier.ok()) return verifier.error();
  auto state = randString(6);
  if (!state.ok()) return state.error();
  Prompt prompt = factory(*state);
  std::string challenge = CodeChallengeS256(*verifier);

  // Only the challenge goes out at this point. The verifier stays in this function until the token
  // request, so a code seen on the way cannot be redeemed without it.
  auto answer = prompt(AuthCodeUrl(*config, *state, challenge));
  if (!answer.ok()) return answer.error();
  // Ties the answer to this login attempt; an answer from another one is refused before its code
  // is used.
  if (answer->state != *state) return Error("state mismatch in 3-legged-OAuth flow");
  if (answer->code.empty()) return Error("no authorisation code given");

  // The redirect address has to equal the one in the authorisation request, so both take it from
  // the same config.
  http::Params form = {{"grant_type", "authorization_code"},   {"code", answer->code},
                       {"redirect_uri", config->redirect_url}, {"code_verifier", *verifier},
                       {"client_id", config->client_id},       {"client_secret", config->client_secret}};
  auto r = http::Do({"POST",
                     config->token_url,
                     {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"},
                     http::Encode(form)});
  if (!r.ok()) return r.error();
  if (r->status < 200 || r->status > 299) return ProviderError("oauth2: cannot fetch token: ", *r);
  return TokenFromReply(*r, std::chrono::system_clock::now());
}

Result<UserInfo> FetchUserInfo(const Context&, const Oauth2Token& token) {
  auto issuer = configure::Setting("oauth2.issuer");
  if (!issuer.ok()) return issuer.error();
  if (Error e = http::CheckUrl(*issuer)) return e;
  // Checked before discovery, so an unusable token costs no request.
  if (Error e = http::CheckHeaderValue("access token", token.access_token)) return e;

  auto r =
      http::Do({"GET", http::JoinUrl(*issuer, "/.well-known/openid-configuration"), {"Accept: application/json"}, ""});
  if (!r.ok()) return r.error();
  if (r->status != 200) return ProviderError("OpenID Connect discovery: ", *r);
  auto discovery = JsonObject(*r, "discovery document");
  if (!discovery.ok()) return discovery.error();
  // The comparison that follows is exact: an issuer differing just by a trailing slash is refused.
  std::string named = TextField(*discovery, "issuer");
  // The access token only goes to the provider that the deployment names.
  if (named != *issuer) {
    return Errorf("OpenID Connect discovery: the provider names itself %s, not the configured issuer %s", named.c_str(),
                  issuer->c_str());
  }
  std::string userinfo_url = TextField(*discovery, "userinfo_endpoint");
  if (userinfo_url.empty()) return Error("OpenID Connect discovery: the provider has no user-info endpoint");

  // http::Do applies CheckUrl to this address as well, and as it follows no redirects, the token
  // is not carried on to another address.
  r = http::Do({"GET", userinfo_url, {"Accept: application/json", "Authorization: Bearer " + token.access_token}, ""});
  if (!r.ok()) return r.error();
  if (r->status < 200 || r->status > 299) return ProviderError("user info: ", *r);
  auto j = JsonObject(*r, "user info");
  if (!j.ok()) return j.error();
  UserInfo info;
  info.subject = TextField(*j, "sub");
  info.email = TextField(*j, "email");
  // Keeps the full reply, so claims other than the two above remain available.
  info.claims = *j;
  return info;
}

// The provider's answer decides whether the token is good; the expiry stored with it is not
// consulted.
Result<std::unique_ptr<Session>> HydraOauth2Token::Validate(const Context& ctx) const {
  auto info = FetchUserInfo(ctx, token);
  if (!info.ok()) return info.error();
  return std::unique_ptr<Session>(std::make_unique<HydraSession>(std::move(*info)));
}

}  // namespace tallowin::authentication
