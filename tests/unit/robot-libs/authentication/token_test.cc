// Stored token forms, PKCE values, sessions and identities, and the address
// and header checks of the login client.
#include "robot-libs/authentication/token.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "robot-libs/authentication/http.h"
#include "robot-libs/authentication/oauth2.h"

namespace tallowin::authentication {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;

TEST(TokenJsonTest, StoredFormsRoundTrip) {
  KratosSessionToken session("ory_st_abc123");
  KratosCookieToken cookie("ory_kratos_session=MTY3; other=1");
  Oauth2Token record{"access-xyz", "bearer", "refresh-1", http::ParseTime("2030-05-06T07:08:09.5Z"), 3600};
  HydraOauth2Token oauth(record);

  EXPECT_EQ(*session.ToJson(), R"({"TokenType":0,"Token":"ory_st_abc123"})");
  EXPECT_EQ(*cookie.ToJson(), R"({"TokenType":1,"Token":"ory_kratos_session=MTY3; other=1"})");

  for (const Token* t : std::initializer_list<const Token*>{&session, &cookie, &oauth}) {
    auto stored = DecodeTokenJson(*t->ToJson());
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->TokenType, static_cast<int64_t>(t->GetTokenType()));
    auto back = FromJson(stored->TokenType, stored->Token);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back->ToJson(), *t->ToJson());
  }

  // The OAuth2 record: unpadded standard base64 of its JSON, keys in order.
  auto stored = DecodeTokenJson(*oauth.ToJson());
  EXPECT_EQ(stored->Token.find('='), std::string::npos);
  EXPECT_EQ(*DecodeRawStdBase64(stored->Token),
            R"({"access_token":"access-xyz","token_type":"bearer","refresh_token":"refresh-1",)"
            R"("expiry":"2030-05-06T07:08:09.5Z","expires_in":3600})");
  auto rebuilt = FromJson(2, stored->Token);
  EXPECT_NE(dynamic_cast<HydraOauth2Token*>(rebuilt.get()), nullptr);
}

TEST(TokenJsonTest, OauthRecordLeavesOutEmptyFields) {
  EXPECT_EQ(EncodeOauth2Token({"a", "", "", std::nullopt, 0}),
            R"({"access_token":"a","expiry":"0001-01-01T00:00:00Z"})");
  auto back = DecodeOauth2Token(R"({"access_token":"a","expiry":"0001-01-01T00:00:00Z"})");
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->expiry.has_value());
}

TEST(TokenJsonTest, UndecodableTokensGiveNone) {
  struct Case {
    int64_t type;
    std::string text;
  } cases[] = {
      {2, "not base64!"},
      {2, Base64Encode(R"({"access_token":"a"})", false, true) + "=="},  // padded
      {2, Base64Encode("not json", false, false)},
      {2, Base64Encode(R"({"access_token":1})", false, false)},
      {7, "anything"},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FromJson(c.type, c.text), nullptr) << c.type << " " << c.text;

  for (const char* bad : {"", "{", "[1]", R"({"TokenType":"0"})", R"({"TokenType":1.5})", R"({"Token":3})"}) {
    EXPECT_FALSE(DecodeTokenJson(bad).ok()) << bad;
  }
  // The whole text is read, past a NUL too.
  EXPECT_FALSE(DecodeTokenJson(std::string(R"({"Token":"t"})") + '\0' + "trailing").ok());
  EXPECT_FALSE(DecodeOauth2Token(std::string(R"({"access_token":"a"})") + '\0' + "trailing").ok());
}

TEST(PkceTest, ChallengeAndRandomValues) {
  // RFC 7636, appendix B.
  EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(base64URLEncode(std::string("\xfb\xff\xfe", 3)), "-__-");

  auto verifier = randString(36);
  ASSERT_TRUE(verifier.ok());
  EXPECT_EQ(verifier->size(), 48u);
  EXPECT_EQ(verifier->find_first_of("=+/"), std::string::npos);
  EXPECT_NE(*verifier, *randString(36));
  auto state = randString(6);
  EXPECT_EQ(state->size(), 8u);
  EXPECT_EQ(randString(4)->substr(6), "==");  // padded when not a multiple of 3
}

TEST(PkceTest, AuthorisationAddress) {
  Oauth2Config c;
  c.client_id = "3f1a9c2e-0b4d-4e8f-9a6b-1c2d3e4f5a6b";
  c.redirect_url = "http://localhost/";
  c.auth_url = "https://login.example.test/oauth2/auth";
  c.scopes = {"openid", "profile", "username", "email"};
  EXPECT_EQ(AuthCodeUrl(c, "st-1", "ch_2"),
            "https://login.example.test/oauth2/auth?response_type=code"
            "&client_id=3f1a9c2e-0b4d-4e8f-9a6b-1c2d3e4f5a6b&redirect_uri=http%3A%2F%2Flocalhost%2F"
            "&scope=openid+profile+username+email&state=st-1&code_challenge=ch_2&code_challenge_method=S256");
}

TEST(SessionTest, KratosValidity) {
  auto future = system_clock::now() + hours(1);
  auto past = system_clock::now() - hours(1);
  struct Case {
    const char* name;
    std::optional<KratosSessionRecord> record;
    bool valid;
  } cases[] = {
      {"no session", std::nullopt, false},
      {"no expiry", KratosSessionRecord{"s", true, std::nullopt, {}}, false},
      {"expired", KratosSessionRecord{"s", true, past, {}}, false},
      {"inactive", KratosSessionRecord{"s", false, future, {}}, false},
      {"active unknown", KratosSessionRecord{"s", std::nullopt, future, {}}, false},
      {"valid", KratosSessionRecord{"s", true, future, {}}, true},
  };
  for (const auto& c : cases) {
    KratosSession s;
    s.session = c.record;
    EXPECT_EQ(s.IsValid(), c.valid) << c.name;
  }
}

TEST(SessionTest, ParsesServiceRecord) {
  auto r = ParseKratosSession(nlohmann::json::parse(R"({
    "id": "sess", "active": true, "expires_at": "2031-01-02T03:04:05.123456+02:00",
    "identity": {"id": "9B2C1A4E-5D6F-4A7B-8C9D-0E1F2A3B4C5D",
                 "traits": {"email": "ann@example.test", "username": "ann", "fullname": 7}}})"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(http::FormatTime(*r->expires_at), "2031-01-02T01:04:05.123456Z");
  KratosIdentity id(r->identity);
  EXPECT_EQ(id.GetEmail(), "ann@example.test");
  EXPECT_EQ(id.GetFullname(), "");  // present but not text
  EXPECT_EQ(UuidText(id.GetUuid()), "9b2c1a4e-5d6f-4a7b-8c9d-0e1f2a3b4c5d");

  id.identity.traits.erase("fullname");
  EXPECT_EQ(id.GetFullname(), "ann");
  id.identity.id = "not-a-uuid";
  EXPECT_EQ(UuidText(id.GetUuid()), "00000000-0000-0000-0000-000000000000");

  for (const char* bad : {R"([])", R"({"active":"yes"})", R"({"expires_at":"tomorrow"})", R"({"identity":[]})"}) {
    EXPECT_FALSE(ParseKratosSession(nlohmann::json::parse(bad)).ok()) << bad;
  }
}

TEST(SessionTest, HydraIdentity) {
  HydraSession s({"5e0c8f1a-2b3c-4d5e-8f70-112233445566", "bo@example.test",
                  nlohmann::json::parse(R"({"preferred_username":"bo"})")});
  EXPECT_TRUE(s.IsValid());
  auto id = s.GetIdentity();
  EXPECT_EQ(id->GetEmail(), "bo@example.test");
  EXPECT_EQ(id->GetUsername(), "bo");
  EXPECT_EQ(id->GetFullname(), "bo");
  EXPECT_EQ(UuidText(id->GetUuid()), "5e0c8f1a-2b3c-4d5e-8f70-112233445566");

  HydraSession bare({"subject", "", nlohmann::json::object()});
  EXPECT_EQ(bare.GetUsername(), "");
  EXPECT_EQ(bare.GetFullname(), "");
}

TEST(HttpTest, OnlyHttpsOrLoopback) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://id.example.test", true}, {"http://localhost:4433", true},
      {"http://127.0.0.9/x", true},      {"http://[::1]:80/", true},
      {"http://id.example.test", false}, {"http://localhost.example.test", false},
      {"ftp://localhost/", false},       {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!http::CheckUrl(c.url), c.ok) << c.url;

  EXPECT_FALSE(http::CheckHeaderValue("token", "plain-token"));
  for (const char* bad : {"a\r\nX-Other: 1", "a\nb", "a\rb"}) {
    EXPECT_TRUE(http::CheckHeaderValue("token", bad)) << bad;
  }
}

TEST(HttpTest, QueryAndTimeTexts) {
  auto q = http::ParseQuery("code=a%2Bb+c&state=s&&empty=&flag");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], (std::pair<std::string, std::string>{"code", "a+b c"}));
  EXPECT_EQ(q[2].second, "");
  EXPECT_EQ(q[3].first, "flag");

  EXPECT_EQ(http::FormatTime(*http::ParseTime("2026-12-21T20:32:43Z")), "2026-12-21T20:32:43Z");
  EXPECT_EQ(http::FormatTime(*http::ParseTime("2026-12-21T20:32:43.500000000-01:30")), "2026-12-21T22:02:43.5Z");
  for (const char* bad : {"", "2026-12-21", "2026-12-21T20:32:43", "2026-13-01T00:00:00Z", "2026-12-21T20:32:43.Z"}) {
    EXPECT_FALSE(http::ParseTime(bad).has_value()) << bad;
  }
}

// Times beyond what the clock holds are clamped to its ends, and both ends
// are written and read back without overflowing (UBSan checks).
TEST(Times, ClockEndsAreWrittenAndReadBack) {
  auto early = http::ParseTime("1600-01-01T00:00:00Z");
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(*early, http::Time::min());
  EXPECT_EQ(http::FormatTime(*early), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(http::ParseTime(http::FormatTime(*early)), early);
  auto late = http::ParseTime("9999-12-31T23:59:59Z");
  EXPECT_EQ(http::FormatTime(*late), "2262-04-11T23:47:16.854775807Z");
  EXPECT_EQ(http::FormatTime(http::Time(std::chrono::nanoseconds(-1))), "1969-12-31T23:59:59.999999999Z");

  // A stored token with such an expiry reads back as it was written.
  auto stored = DecodeOauth2Token(R"({"access_token":"a","expiry":"1600-01-01T00:00:00Z"})");
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(EncodeOauth2Token(*stored), R"({"access_token":"a","expiry":"1677-09-21T00:12:43.145224192Z"})");
}

TEST(TokenReply, LifetimesSaturateAtTheClocksEnd) {
  const http::Time now(std::chrono::seconds(1'800'000'000));
  struct Case {
    std::string body;
    std::optional<http::Time> expiry;
    int64_t expires_in;
  } cases[] = {
      {R"({"access_token":"a","expires_in":3600})", now + std::chrono::seconds(3600), 3600},
      {R"({"access_token":"a","expires_in":"60"})", now + std::chrono::seconds(60), 60},
      {R"({"access_token":"a","expires_in":9300000000})", http::Time::max(), 9300000000},
      {R"({"access_token":"a","expires_in":"99999999999999999999"})", http::Time::max(), INT64_MAX},
      {R"({"access_token":"a","expires_in":0})", std::nullopt, 0},
      {R"({"access_token":"a","expires_in":-5})", std::nullopt, -5},
  };
  for (const auto& c : cases) {
    auto t = TokenFromReply({200, "200 OK", "application/json", c.body}, now);
    ASSERT_TRUE(t.ok()) << c.body;
    EXPECT_EQ(t->expiry, c.expiry) << c.body;
    EXPECT_EQ(t->expires_in, c.expires_in) << c.body;
  }
  auto missing = TokenFromReply({200, "200 OK", "application/json", R"({"token_type":"bearer"})"}, now);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "oauth2: server response missing access_token");
}

}  // namespace
}  // namespace tallowin::authentication
