// auth password / whoami against the tests' identity-service API, and
// device init, through the built binary.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/auth/auth_parts.h"
#include "tests/support/silent_server.h"

namespace tallowin::testing::auth {
namespace {

// Runs the tool against an identity server of the test's own, with a sandbox whose deployment
// names that server and the test authority. The server counts requests by name and keeps the last
// headers, which lets a test tell a refusal made by the tool from one made by the server.
class PasswordLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { UseServer(server_.url()); }
  // Tests call this again to move the tool to another server; the trusted authority stays the
  // same.
  void UseServer(const std::string& url) {
    sb_.WriteDeployment("ca_bundle: " + TestPki().ca_cert_path + "\nidentity:\n  public_url: " + url + "\n");
  }
  std::string CredsPath() const { return sb_.runtime_dir + "/tallowin-cli.credentials"; }
  std::string Creds() const { return sb_.ReadFile(CredsPath()); }
  // Truncates first, so a shorter text leaves no tail of an earlier one. The stream closes at the
  // end of the statement, before the tool reads the file.
  void Store(const std::string& text) const { std::ofstream(CredsPath(), std::ios::trunc) << text; }
  static std::string Line(const TestUser& u) {
    return "Current user " + u.identifier + " [" + u.fullname + "] <" + u.id + ">\n";
  }

  IdentityServer server_;
  Sandbox sb_;
};

TEST_F(PasswordLoginTest, LogsInStoresTokenAndWhoamiShowsIt) {
  const TestUser& ann = server_.user(0);
  ToolResult r = sb_.Run({"auth", "password", "-i", ann.identifier, "-p", ann.password});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(ann));
  // Both streams are searched, so the token may not turn up in a message on standard error either.
  EXPECT_EQ((r.out + r.err).find(ann.token), std::string::npos) << "the token was shown";
  EXPECT_EQ(Creds(), R"({"TokenType":0,"Token":")" + ann.token + R"("})");
  struct stat st;
  ASSERT_EQ(::stat(CredsPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner read and write, nothing
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = sb_.Run({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(ann));
  // whoami must send the stored token unchanged, without quotes or a prefix.
  EXPECT_EQ(server_.last_token_header(), ann.token);
}

TEST_F(PasswordLoginTest, PasswordFromStandardInput) {
  const TestUser& ann = server_.user(0);
  // The second argument of Run is the tool's standard input. The line break that ends the typed
  // line must not become part of the password, or the login would be refused.
  ToolResult r = sb_.Run({"auth", "password", "--identifier", ann.identifier}, ann.password + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(ann));

  // The count is taken after the good login, so an unchanged count shows that a missing password
  // is refused before a request goes out.
  int logins = server_.count("login");
  r = sb_.Run({"auth", "password", "-i", ann.identifier});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no password given"), std::string::npos) << r.err;
  EXPECT_EQ(server_.count("login"), logins);
}

// An identity service that takes the connection and then says nothing: over
// HTTPS the handshake never ends (the connect limit), over plain HTTP the
// reply never comes (the stall limit). The login gives up instead of hanging.
TEST_F(PasswordLoginTest, ASilentServerEndsTheLogin) {
  SilentServer silent;
  struct {
    std::string url;
    std::string err;
  } cases[] = {{"https://" + silent.endpoint(), "SSL connection timeout"},
               {"http://" + silent.endpoint(), "Operation too slow"}};
  for (const auto& tc : cases) {
    // Both limits are set to 1 so that each case ends soon. The https case has to hit the connect
    // limit and the http case the stall limit, which the two messages tell apart.
    sb_.WriteDeployment("ca_bundle: " + TestPki().ca_cert_path + "\nidentity:\n  public_url: " + tc.url +
                        "\nhttp:\n  connect_timeout: 1\n  stall_timeout: 1\n");
    ToolResult r = sb_.Run({"auth", "password", "-i", "ann@example.test", "-p", "pw"}, "", 120);
    EXPECT_EQ(r.status, 2) << tc.url << ": " << r.err;
    EXPECT_NE(r.err.find(tc.err), std::string::npos) << tc.url << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(CredsPath()));
  }
}

TEST_F(PasswordLoginTest, FailedLoginKeepsEarlierCredentials) {
  // The token is a plain marker: should a failed login write or clear the file, the comparison at
  // the end of the loop shows it.
  Store(R"({"TokenType":0,"Token":"earlier"})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-i", "ann@example.test", "-p", "wrong"}, "400 Bad Request: The provided credentials are invalid."},
      {{"-i", "nobody@example.test", "-p", "x"}, "400 Bad Request"},
      {{"-i", "broken@example.test", "-p", "pw"}, "malformed reply from the identity service"},
      {{"-p", "x"}, "required flag(s) \"identifier\" not set"},
  };
  // The cases fail at different points: the server refuses, its reply can't be read, or a required
  // flag is missing. All must give status 2, print no user line and keep the file.
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth", "password"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = sb_.Run(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Current user"), std::string::npos);
    EXPECT_EQ(Creds(), R"({"TokenType":0,"Token":"earlier"})");
  }
}

// The credentials file must be a regular file of a bounded size: a link to
// /dev/zero used to be read for ever.
TEST_F(PasswordLoginTest, WhoamiRefusesCredentialsThatAreNoRegularFile) {
  ASSERT_EQ(::symlink("/dev/zero", CredsPath().c_str()), 0);
  ToolResult r = sb_.Run({"auth", "whoami"}, "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "read " + CredsPath() + ": not a regular file\n");
  // The file is refused before the server is asked.
  EXPECT_EQ(server_.count("whoami"), 0);
}

TEST_F(PasswordLoginTest, WhoamiRefusesWhatIsNotAValidSession) {
  // Runs before the first Store, while there is no credentials file.
  ToolResult r = sb_.Run({"auth", "whoami"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "open " + CredsPath() + ": no such file or directory\n");

  // In these raw strings \r\n and \n are JSON escapes, so the file holds no real line break. One
  // appears when the tool decodes the token, and that decoded text is what has to be checked
  // before it goes into a header.
  struct Case {
    std::string stored, err;
  } cases[] = {
      {R"({"TokenType":0,"Token":"st-old-0002"})", "invalid token"},   // expired
      {R"({"TokenType":0,"Token":"st-idle-0003"})", "invalid token"},  // inactive
      {R"({"TokenType":5,"Token":"st-ann-0001"})", "invalid token"},
      {R"({"TokenType":0,"Token":"unknown"})", "401 Unauthorized: No valid session credentials"},
      {R"({"TokenType":0,"Token":"st-ann-0001\r\nX-Session-Token: other"})", "holds a line break"},
      {R"({"TokenType":1,"Token":"ory_kratos_session=ck-x\nX: 1"})", "holds a line break"},
      {"{broken", "invalid JSON"},
  };
  for (const auto& c : cases) {
    Store(c.stored);
    // Taken anew for each case, because some of the refusals come from the server and raise the
    // count.
    int asked = server_.count("whoami");
    r = sb_.Run({"auth", "whoami"});
    EXPECT_EQ(r.status, 2) << c.stored;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.stored << " -> " << r.err;
    EXPECT_EQ(r.out, "");
    // A token with a line break could add a header of its own to the request, so here no request
    // at all may be made.
    if (c.err == "holds a line break") {
      EXPECT_EQ(server_.count("whoami"), asked) << "sent anyway";
    }
  }

  // A token of type 1 travels in the Cookie header, name and value together, where type 0 goes
  // into the session token header.
  Store(R"({"TokenType":1,"Token":"ory_kratos_session=ck-st-ann-0001"})");
  r = sb_.Run({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(server_.user(0)));
  EXPECT_EQ(server_.last_cookie_header(), "ory_kratos_session=ck-st-ann-0001");
}

TEST_F(PasswordLoginTest, NoRuntimeFolderLogsInButStoresNothing) {
  sb_.env["XDG_RUNTIME_DIR"] = "";
  int logins = server_.count("login");
  ToolResult r = sb_.Run({"auth", "password", "-i", "ann@example.test", "-p", "s3cret pass"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "XDG_RUNTIME_DIR is not set\n");
  // The missing folder is noticed after the login: the server has counted one more, and the
  // command still ends with status 2.
  EXPECT_EQ(server_.count("login"), logins + 1);
  EXPECT_FALSE(std::filesystem::exists(CredsPath()));
}

TEST_F(PasswordLoginTest, ServerMustBeTrustedAndHttps) {
  // This server's certificate comes from another authority, while UseServer still names the test
  // authority as the one to trust.
  IdentityServer untrusted(UntrustedPki());
  UseServer(untrusted.url());
  ToolResult r = sb_.Run({"auth", "password", "-i", "ann@example.test", "-p", "s3cret pass"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
  // The connection fails in the TLS handshake, so the password is not sent.
  EXPECT_EQ(untrusted.count("login"), 0);

  // The silent server above is reached over plain http, so it is the host that makes the
  // difference here.
  UseServer("http://identity.example.test");
  r = sb_.Run({"auth", "password", "-i", "ann@example.test", "-p", "s3cret pass"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("only https addresses are allowed"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(CredsPath()));
}

TEST(DeviceInitTest, DoesNothingAndSucceeds) {
  Sandbox sb;
  // The first list is written with its type because the loop's element type can't be deduced from
  // bare braces; the others follow it.
  for (std::vector<std::string> args : {std::vector<std::string>{"device", "init"},
                                        {"device", "init", "-c", "5e0c8f1a-2b3c-4d5e-8f70-112233445566"},
                                        {"device", "init", "--customerId", "x"}}) {
    ToolResult r = sb.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
  }
}

}  // namespace
}  // namespace tallowin::testing::auth
