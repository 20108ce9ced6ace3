// auth oauth / whoami against a real OpenID Connect provider on loopback,
// the authorisation step walked by the tests' browser, the answer typed into
// the built binary.
#include <filesystem>
#include <fstream>

#include "robot-libs/authentication/token.h"
#include "tests/e2e/auth/auth_parts.h"

namespace tallowin::testing::auth {
namespace {

namespace a = tallowin::authentication;

// Gives each test its own provider and sandbox. SetUp writes the deployment and the client secret
// from the running provider's values, so both sides agree on issuer, client and redirect address.
class OauthLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider_.ok());
    UseIssuer(provider_.issuer());
    std::string secrets = sb_.dir + "/secrets.yaml";
    // The stream is a temporary, so the file is written and closed before its mode is set to owner
    // read and write.
    std::ofstream(secrets) << "oauth2:\n  client_secret: " << provider_.secret() << "\n";
    std::filesystem::permissions(secrets, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    sb_.env["TALLOWIN_CLI_SECRETS"] = secrets;
  }
  // Also called in the middle of a test to point the next run of the tool at another issuer.
  void UseIssuer(const std::string& issuer) {
    sb_.WriteDeployment("ca_bundle: " + TestPki().ca_cert_path + "\noauth2:\n  issuer: " + issuer + "\n  client_id: " +
                        OidcProvider::kClientId + "\n  redirect_url: " + OidcProvider::kRedirect + "\n");
  }
  std::string CredsPath() const { return sb_.runtime_dir + "/tallowin-cli.credentials"; }

  // Runs `auth oauth`, walks the browser to the redirect address and types
  // what answer(redirect address) gives.
  ToolResult Login(const std::function<std::string(const std::string&)>& answer, std::string* auth_url = nullptr) {
    auto tool = sb_.Start({"auth", "oauth"});
    // The login address comes before the prompt, so waiting for the prompt makes sure the address
    // line is complete.
    std::string out = tool->ReadUntil("Enter code: ");
    size_t at = out.find("Please login via: ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no login prompt: " << out;
      return tool->Finish();
    }
    // 18 is the length of "Please login via: "; the address runs from there to the line break.
    std::string url = out.substr(at + 18, out.find('\n', at) - at - 18);
    if (auth_url != nullptr) *auth_url = url;
    // A new Browser for each login starts without cookies, so no earlier provider session is
    // carried over.
    std::string redirect = Browser(TestPki().ca_cert_path).LogIn(url, provider_.user().sub, OidcProvider::kRedirect);
    tool->Write(answer(redirect) + "\n");
    return tool->Finish();
  }
  // The value is returned as it stands in the address, still URL-encoded: "a+b" stays "a+b". From
  // "?code=ab&state=cd", "code" gives ab and "state" gives cd, the last one running to the end. A
  // missing name gives an empty string.
  static std::string Param(const std::string& url, const std::string& name) {
    size_t at = url.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    return url.substr(at, url.find('&', at) - at);
  }
  std::string Line() const {
    return "Current user " + provider_.user().email + " [" + provider_.user().name + "] <" + provider_.user().sub +
           ">\n";
  }

  OidcProvider provider_;
  Sandbox sb_;
};

TEST_F(OauthLoginTest, PastedCodeLogsInAndWhoamiValidates) {
  std::string url;
  // The words after the code must not reach the token request, or the login would fail.
  ToolResult r = Login([](const std::string& redirect) { return Param(redirect, "code") + " ignored words"; }, &url);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(url.rfind(provider_.issuer() + "/oauth2/auth?response_type=code&client_id=", 0), 0u) << url;
  EXPECT_EQ(Param(url, "scope"), "openid+profile+username+email");
  EXPECT_EQ(Param(url, "code_challenge_method"), "S256");
  // An S256 challenge is a SHA-256 hash in base64url without padding: 32 bytes give 43 characters.
  EXPECT_EQ(Param(url, "code_challenge").size(), 43u);
  EXPECT_EQ(Param(url, "state").size(), 8u);
  // 12 is the length of "Enter code: ". The comparison runs to the end of the output, so nothing
  // else may follow the prompt.
  EXPECT_EQ(r.out.substr(r.out.find("Enter code: ") + 12), Line());

  auto stored = a::DecodeTokenJson(sb_.ReadFile(CredsPath()));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->TokenType, 2);
  EXPECT_NE(stored->Token.back(), '=');
  auto rebuilt = a::FromJson(2, stored->Token);
  // The cast gives null when FromJson built another token class for type 2.
  auto* token = dynamic_cast<a::HydraOauth2Token*>(rebuilt.get());
  ASSERT_NE(token, nullptr);
  EXPECT_FALSE(token->token.access_token.empty());
  EXPECT_EQ(r.out.find(token->token.access_token), std::string::npos) << "the token was shown";

  r = sb_.Run({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line());

  // The same token from a provider that does not name itself as configured
  // is not sent there.
  UseIssuer("https://127.0.0.1:" + provider_.issuer().substr(provider_.issuer().rfind(':') + 1));
  // The provider's port was kept and its host replaced, so the tool reaches the same server, which
  // still states its own issuer.
  r = sb_.Run({"auth", "whoami"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not the configured issuer"), std::string::npos) << r.err;
}

TEST_F(OauthLoginTest, PastedRedirectAddressIsCheckedForState) {
  ToolResult r = Login([](const std::string& redirect) { return redirect; });
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(Line()), std::string::npos);
  // The credentials of a good login are the baseline that the failed logins below must leave byte
  // for byte.
  std::string stored = sb_.ReadFile(CredsPath());

  struct Case {
    std::function<std::string(const std::string&)> answer;
    std::string err;
  } cases[] = {
      {[](const std::string& redirect) {
         std::string state = Param(redirect, "state");
         std::string forged = redirect;
         // The 6 is the length of "state=", so name and value are replaced together and the code
         // in the address stays genuine. The refusal then comes from the state alone.
         forged.replace(forged.find("state=" + state), 6 + state.size(), "state=forged");
         return forged;
       },
       "state mismatch in 3-legged-OAuth flow"},
      {[](const std::string&) { return std::string(); }, "no authorisation code given"},
      {[](const std::string&) { return std::string("not-a-code"); }, "oauth2: cannot fetch token: 400 Bad Request"},
  };
  // Each case is a full login with a fresh address and state; just the typed answer is bad.
  for (const auto& c : cases) {
    r = Login(c.answer);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(sb_.ReadFile(CredsPath()), stored) << "credentials changed by a failed login";
  }
}

}  // namespace
}  // namespace tallowin::testing::auth
