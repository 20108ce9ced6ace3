/*
 * Turns login tokens into their stored JSON text and back, and reads the identity service's
 * session records into typed values. On the way out, ToJson puts the token's text into a
 * TokenJson; an OAuth2 token is first written as JSON of its own and base64-encoded, so that its
 * whole record fits in that single text. On the way back, DecodeTokenJson yields the type number
 * and the text, and FromJson picks the class by the number and undoes the inner layers. In the
 * record decoders an absent or null field keeps its default.
 */
#include "robot-libs/authentication/token.h"

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <cctype>
#include <chrono>

#include "robot-libs/utils/json.h"

namespace tallowin::authentication {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Go-style zero time: what an OAuth2 token without lifetime stores as expiry.
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// This lookup cannot fail: traits that are not an object, a missing name and a value that is not a
// text all read as "".
std::string TextTrait(const Json& traits, const char* name) {
  if (!traits.is_object()) return "";
  auto it = traits.find(name);
  if (it == traits.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// False means only that a value is present with the wrong type. For an absent or null one *out
// stays untouched, so the caller's default stands.
bool OptionalText(const Json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

std::string UuidText(const Uuid& u) {
  // 36 characters and the closing NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(u.data(), text);
  return text;
}

Uuid UuidFromText(const std::string& text) {
  Uuid u{};
  // The nil UUID doubles as the failure value, so callers cannot tell unreadable text from a real
  // nil UUID.
  if (text.size() != 36 || uuid_parse(text.c_str(), u.data()) != 0) u.fill(0);
  return u;
}

std::string String(TokenType t) {
  switch (t) {
    case TokenType::kSession: return "Session";
    case TokenType::kCookie: return "Cookie";
    case TokenType::kOauth2: return "Oauth2";
  }
  // Reached by a number cast to the enum without being one of its values: 7 gives "TokenType(7)".
  return "TokenType(" + std::to_string(static_cast<int>(t)) + ")";
}

// ---- stored forms ------------------------------------------------------

std::string EncodeTokenJson(const TokenJson& t) {
  // The ordered variant keeps the order of insertion; the plain one would sort the keys and put
  // Token before TokenType.
  OrderedJson j;
  j["TokenType"] = t.TokenType;
  j["Token"] = t.Token;
  return j.dump();
}

Result<TokenJson> DecodeTokenJson(const std::string& text) {
  Json j = ParseWholeJson<Json>(text, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Error("invalid JSON in the credentials file");
  TokenJson out;
  // A JSON null reads as the default record, type 0 with an empty text, and not as an error.
  if (j.is_null()) return out;
  if (!j.is_object()) return Error("credentials file does not hold a JSON object");
  if (auto it = j.find("TokenType"); it != j.end() && !it->is_null()) {
    // 2 passes; 2.0 and "2" do not.
    if (!it->is_number_integer()) return Error("credentials file: TokenType is not an integer");
    out.TokenType = it->get<int64_t>();
  }
  if (!OptionalText(j, "Token", &out.Token)) return Error("credentials file: Token is not a text");
  return out;
}

std::string EncodeOauth2Token(const Oauth2Token& t) {
  OrderedJson j;
  j["access_token"] = t.access_token;
  if (!t.token_type.empty()) j["token_type"] = t.token_type;
  if (!t.refresh_token.empty()) j["refresh_token"] = t.refresh_token;
  // A missing expiry is written as the zero time, which DecodeOauth2Token turns back into a
  // missing one, so the value survives the round trip.
  j["expiry"] = t.expiry ? http::FormatTime(*t.expiry) : kZeroTime;
  if (t.expires_in != 0) j["expires_in"] = t.expires_in;
  return j.dump();
}

Result<Oauth2Token> DecodeOauth2Token(const std::string& text) {
  Json j = ParseWholeJson<Json>(text, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Error("OAuth2 token is not a JSON object");
  Oauth2Token t;
  if (!OptionalText(j, "access_token", &t.access_token) || !OptionalText(j, "token_type", &t.token_type) ||
      !OptionalText(j, "refresh_token", &t.refresh_token)) {
    return Error("OAuth2 token: a field is not a text");
  }
  std::string expiry;
  if (!OptionalText(j, "expiry", &expiry)) return Error("OAuth2 token: expiry is not a text");
  // An empty text and the zero time both mean "no expiry"; other text has to parse, or the whole
  // token is turned down.
  if (!expiry.empty() && expiry != kZeroTime) {
    t.expiry = http::ParseTime(expiry);
    if (!t.expiry) return Error("OAuth2 token: expiry is not an RFC 3339 time");
  }
  if (auto it = j.find("expires_in"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Error("OAuth2 token: expires_in is not an integer");
    t.expires_in = it->get<int64_t>();
  }
  return t;
}

std::string Base64Encode(const std::string& bytes, bool url_alphabet, bool pad) {
  // EVP_EncodeBlock also writes a closing NUL that its result does not count, hence the extra
  // byte. For 5 bytes the buffer holds 4 * 2 + 1 = 9 and n is 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n);
  if (!pad) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  if (url_alphabet) {
    // The two alphabets differ in just these two characters, so the standard encoding is
    // translated afterwards.
    for (char& c : out) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
  }
  return out;
}

std::optional<std::string> DecodeRawStdBase64(const std::string& text) {
  // A single left-over character carries 6 bits, too few for a byte, so no encoder produces such a
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  // EVP_DecodeBlock itself trims white space at the ends, so strictness has to come from this
  // check. It turns down "=" as well, since padding is added only below.
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '+' && c != '/') return std::nullopt;
  }
  std::string padded = text;
  // The outer % 4 turns 4 into 0: 6 characters need 2 padding signs, 8 need none.
  size_t padding = (4 - text.size() % 4) % 4;
  padded.append(padding, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as decoded zero bytes. 6 characters padded to 8 give n = 6,
  // of which 6 - 2 = 4 are real.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// ---- identity service -------------------------------------------------

Result<KratosSessionRecord> ParseKratosSession(const Json& j) {
  if (!j.is_object()) return Error("malformed session from the identity service: not a JSON object");
  KratosSessionRecord s;
  if (!OptionalText(j, "id", &s.id)) return Error("malformed session from the identity service: id");
  if (auto it = j.find("active"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Error("malformed session from the identity service: active");
    s.active = it->get<bool>();
  }
  std::string expires;
  if (!OptionalText(j, "expires_at", &expires)) {
    return Error("malformed session from the identity service: expires_at");
  }
  if (!expires.empty()) {
    // A time that does not parse is an error, while an absent one leaves expires_at empty, which
    // IsExpired later counts as expired.
    s.expires_at = http::ParseTime(expires);
    if (!s.expires_at) return Error("malformed session from the identity service: expires_at");
  }
  if (auto it = j.find("identity"); it != j.end() && !it->is_null()) {
    if (!it->is_object() || !OptionalText(*it, "id", &s.identity.id)) {
      return Error("malformed session from the identity service: identity");
    }
    // Traits of another type are passed over without an error, and the record keeps its empty
    // object.
    if (auto t = it->find("traits"); t != it->end() && t->is_object()) s.identity.traits = *t;
  }
  return s;
}

std::string KratosIdentity::GetEmail() const { return TextTrait(identity.traits, "email"); }
std::string KratosIdentity::GetUsername() const { return TextTrait(identity.traits, "username"); }
std::string KratosIdentity::GetFullname() const {
  // Presence decides, not content: a fullname that is empty or not a text gives "", and only a
  // missing one falls back to the username.
  if (identity.traits.is_object() && identity.traits.contains("fullname")) {
    return TextTrait(identity.traits, "fullname");
  }
  return GetUsername();
}
Uuid KratosIdentity::GetUuid() const { return UuidFromText(identity.id); }

std::unique_ptr<Identity> KratosSession::GetIdentity() const {
  return std::make_unique<KratosIdentity>(session ? session->identity : KratosIdentityRecord{});
}

bool KratosSession::IsExpired() const {
  // Without a session or an expiry time the answer is "expired", so incomplete data never makes a
  // session valid.
  if (!session || !session->expires_at) return true;
  return *session->expires_at < std::chrono::system_clock::now();
}

// An absent active flag counts as inactive. The session test comes first because the next operand
// reads through it.
bool KratosSession::IsValid() const { return session && session->active.value_or(false) && !IsExpired(); }

Result<std::string> KratosSessionToken::ToJson() const {
  return EncodeTokenJson({static_cast<int64_t>(GetTokenType()), token});
}

Result<std::string> KratosCookieToken::ToJson() const {
  return EncodeTokenJson({static_cast<int64_t>(GetTokenType()), token});
}

// ---- OAuth2 provider --------------------------------------------------

std::unique_ptr<Identity> HydraSession::GetIdentity() const { return std::make_unique<HydraSession>(info); }
std::string HydraSession::GetEmail() const { return info.email; }
std::string HydraSession::GetUsername() const {
  Claim claim;
  // The result is ignored on purpose of the default: a missing or non-text claim leaves the
  // username empty.
  OptionalText(info.claims, "preferred_username", &claim.PreferredUsername);
  return claim.PreferredUsername;
}
std::string HydraSession::GetFullname() const { return GetUsername(); }
Uuid HydraSession::GetUuid() const { return UuidFromText(info.subject); }

Result<std::string> HydraOauth2Token::ToJson() const {
  // Standard alphabet without padding is exactly the form DecodeRawStdBase64 accepts in FromJson.
  return EncodeTokenJson({static_cast<int64_t>(GetTokenType()), Base64Encode(EncodeOauth2Token(token), false, false)});
}

std::unique_ptr<HydraOauth2Token> NewHydraOauth2Token(Oauth2Token token) {
  return std::make_unique<HydraOauth2Token>(std::move(token));
}

std::unique_ptr<Token> FromJson(int64_t token_type, const std::string& token) {
  // The comparison is made in 64 bits; casting the stored number to the enum first could fold a
  // large one onto a known type. Session and cookie texts are taken as they are, and only the
  // OAuth2 text is decoded here.
  switch (token_type) {
    case static_cast<int64_t>(TokenType::kSession): return std::make_unique<KratosSessionToken>(token);
    case static_cast<int64_t>(TokenType::kCookie): return std::make_unique<KratosCookieToken>(token);
    case static_cast<int64_t>(TokenType::kOauth2): {
      auto raw = DecodeRawStdBase64(token);
      if (!raw) return nullptr;
      auto record = DecodeOauth2Token(*raw);
      if (!record.ok()) return nullptr;
      return NewHydraOauth2Token(std::move(*record));
    }
    default: return nullptr;
  }
}

}  // namespace tallowin::authentication
