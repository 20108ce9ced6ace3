// auth whoami / password / oauth: logging in and showing who is logged in.
#include "cmd/auth/credentials.h"
#include "cmd/groups.h"
#include "robot-libs/authentication/kratos.h"
#include "robot-libs/authentication/oauth2.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

namespace auth = tallowin::authentication;

Command authCmd("auth", "Authentication", "Authentication");
Command whoamiCmd("whoami", "Show current user information", "Show current user information");
Command passwordCmd("password", "Login via email/password",
                    "Login via email/password\n\n"
                    "Without --password the password is asked for on the terminal (not echoed),\n"
                    "or read as one line of standard input when that is not a terminal.");
Command oauthCmd("oauth", "Login via Oauth2", "Login via Oauth2");

// The flags registered in InitLoginPassword write straight into these two, so they hold the user's
// values only once the command line is parsed.
std::string identifier;
std::string password;

void RunWhoami(Command& cmd, const std::vector<std::string>&) {
  // LoadCredentials succeeds only with both token and session set, so neither needs a null check
  // below.
  auto creds = Must(LoadCredentials(cmd.context()));
  printSessionInfo(cmd.OutOrStdout(), *creds.token, *creds.session);
}

void RunPassword(Command& cmd, const std::vector<std::string>&) {
  const command::Flag* flag = passwordCmd.PersistentFlags().Lookup("password");
  // The choice rests on whether the flag was given, not on its value: --password "" sends an empty
  // password, while leaving the flag out reads one from the input.
  std::string secret = flag->changed ? password : Must(ReadPassword(cmd.InOrStdin(), cmd.ErrOrStderr()));
  auto login = Must(auth::CreateTokenFromPassword(cmd.context(), identifier, secret));
  // Saved only after the login succeeded, so a refused password leaves the previously stored login
  // in place. If saving fails, the session line is not printed.
  Must(SaveCredentials(*login.token));
  printSessionInfo(cmd.OutOrStdout(), *login.token, login.session);
}

void RunOauth(Command& cmd, const std::vector<std::string>&) {
  // The state text is handed to this callback, which builds a prompt bound to it. The prompt
  // refers to the command's streams, so it must not be used after this handler returns.
  auto record = Must(auth::NewOauth2Token(cmd.context(), [&cmd](const std::string& state) {
    return promptAuthCode(state, cmd.InOrStdin(), cmd.OutOrStdout());
  }));
  auto token = auth::NewHydraOauth2Token(std::move(record));
  // The password login returns a session along with its token; here the session comes from
  // validating the new token. Doing so before the save keeps a token that fails validation from
  // replacing the stored one.
  auto session = Must(token->Validate(cmd.context()));
  Must(SaveCredentials(*token));
  printSessionInfo(cmd.OutOrStdout(), *token, *session);
}

void InitLoginPassword(Command* group) {
  passwordCmd.handler = RunPassword;
  passwordCmd.PersistentFlags().String(&identifier, "identifier", "i", "", "Set user identifier");
  passwordCmd.PersistentFlags().String(&password, "password", "p", "", "Set user password");
  passwordCmd.MarkPersistentFlagRequired("identifier");
  group->AddCommand(&passwordCmd);
}

}  // namespace

// The tree is built from addresses of the static command objects above, which stay valid until the
// process ends.
void InitAuth(Command* root) {
  root->AddCommand(&authCmd);
  whoamiCmd.handler = RunWhoami;
  authCmd.AddCommand(&whoamiCmd);
  InitLoginPassword(&authCmd);
  oauthCmd.handler = RunOauth;
  authCmd.AddCommand(&oauthCmd);
}

}  // namespace tallowin::cmd
