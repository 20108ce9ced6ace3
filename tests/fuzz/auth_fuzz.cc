// What the login reads: the OAuth2 provider's token reply, the stored token
// forms (the credentials file and the OAuth2 record inside it), the identity
// service's session, redirect-address queries and RFC 3339 times. The
// first byte picks the reader.
#include <chrono>
#include <string>

#include "fuzz_support.h"
#include "robot-libs/authentication/http.h"
#include "robot-libs/authentication/oauth2.h"
#include "robot-libs/authentication/token.h"

using namespace tallowin::fuzz;
namespace auth = tallowin::authentication;
namespace http = tallowin::authentication::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(AsText(data + 1, size - 1));
  switch (data[0] % 6) {
    case 0: {
      http::Response reply{200, "200 OK", "application/json", text};
      // At the clock's two ends too: the expiry saturates, never wraps.
      for (http::Time now : {http::Time(std::chrono::seconds(1'800'000'000)), http::Time::max(), http::Time::min()}) {
        auto token = auth::TokenFromReply(reply, now);
        if (!token.ok()) continue;
        if (token->expiry) {
          Check(*token->expiry >= now, "an expiry before the reply");
          http::FormatTime(*token->expiry);
        }
        // The stored form reads back as the same record.
        std::string stored = auth::EncodeOauth2Token(*token);
        auto back = auth::DecodeOauth2Token(stored);
        Check(back.ok(), "a stored OAuth2 token does not read back", stored);
        Check(auth::EncodeOauth2Token(*back) == stored, "a stored OAuth2 token changes", stored);
      }
      break;
    }
    case 1: {
      auto stored = auth::DecodeTokenJson(text);
      if (stored.ok()) auth::FromJson(stored->TokenType, stored->Token);
      break;
    }
    case 2: {
      auto t = auth::DecodeOauth2Token(text);
      if (t.ok()) {
        std::string stored = auth::EncodeOauth2Token(*t);
        auto back = auth::DecodeOauth2Token(stored);
        Check(back.ok() && auth::EncodeOauth2Token(*back) == stored, "a stored OAuth2 token changes", stored);
      }
      auth::FromJson(2, text);
      break;
    }
    case 3: {
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_discarded()) break;
      auto s = auth::ParseKratosSession(j);
      if (s.ok()) {
        auth::KratosSession session(*s);
        session.IsValid();
        auto identity = session.GetIdentity();
        identity->GetEmail();
        identity->GetFullname();
        auth::UuidText(identity->GetUuid());
      }
      break;
    }
    case 4: {
      for (const auto& [k, v] : http::ParseQuery(text)) {
        (void)k;
        (void)v;
      }
      // Only whether the checks hold up matters here, not their answers.
      (void)http::CheckUrl(text);
      (void)http::CheckHeaderValue("token", text);
      break;
    }
    default: {
      // A time reads back as itself once written.
      auto t = http::ParseTime(text);
      if (!t) break;
      std::string written = http::FormatTime(*t);
      auto back = http::ParseTime(written);
      Check(back && *back == *t, "a time does not read back as written", written);
      break;
    }
  }
  return 0;
}
