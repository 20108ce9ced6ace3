/*
 * Stores the last login as JSON in the user's runtime directory, loads it back, and reads what a
 * user types to log in. Saving and loading build the same path from XDG_RUNTIME_DIR, and loading
 * counts as successful only after the decoded token has been validated again. For the browser
 * login, promptAuthCode shows the address and passes the first word of the reply to
 * ParseAuthAnswer. ReadPassword shares the saved terminal mode and the echo flag with its signal
 * handler, so it must not run twice at once.
 */
#include "cmd/auth/credentials.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "robot-libs/authentication/http.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/atomic_file.h"

namespace tallowin::cmd {
namespace {

namespace auth = tallowin::authentication;

Result<std::string> RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // An empty value counts as unset; otherwise the credentials path would start at the root
  // directory.
  if (dir == nullptr || *dir == '\0') return Error("XDG_RUNTIME_DIR is not set");
  return std::string(dir);
}

// Terminal echo is switched back on however reading the password ends.
struct termios saved_termios;
// True only after echo was really switched off, so RestoreEcho never applies a saved mode that was
// not filled in.
bool echo_off = false;

void RestoreEcho() {
  if (echo_off) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    echo_off = false;
  }
}

// Puts the default action back before raising the signal again, so the process ends by that signal
// and does not go back to waiting for the password.
void RestoreEchoAndRaise(int sig) {
  RestoreEcho();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

Result<std::string> CredentialsPath() {
  auto dir = RuntimeDir();
  if (!dir.ok()) return dir.error();
  return *dir + "/" + kCredentialsFile;
}

Error SaveCredentials(const auth::Token& token) {
  auto dir = RuntimeDir();
  if (!dir.ok()) return dir.error();
  // The JSON is made before the file is touched, so a token that cannot be encoded leaves the
  // stored login as it was.
  auto data = token.ToJson();
  if (!data.ok()) return data.error();
  std::string target = *dir + "/" + kCredentialsFile;

  return WriteFileAtomically(target, *data, 0600);
}

Result<Credentials> LoadCredentials(const auth::Context& ctx) {
  auto path = CredentialsPath();
  if (!path.ok()) return path.error();
  auto file = ReadSmallFile(*path, kMaxSettingsFileSize);
  if (!file.ok()) return file.error();
  const std::string& text = file->data;

  auto stored = auth::DecodeTokenJson(text);
  if (!stored.ok()) return stored.error();
  Credentials c;
  c.token = auth::FromJson(stored->TokenType, stored->Token);
  // A null token or a session that is not valid falls through to "invalid token"; errors from
  // reading, decoding or validating are returned with their own text.
  if (c.token) {
    auto session = c.token->Validate(ctx);
    if (!session.ok()) return session.error();
    c.session = std::move(*session);
    if (c.session->IsValid()) {
      auto identity = c.session->GetIdentity();
      log::Debugf("Loaded credentials as %s[%s]", identity->GetFullname().c_str(),
                  auth::UuidText(identity->GetUuid()).c_str());
      return c;
    }
  }
  return Error("invalid token");
}

void printSessionInfo(std::ostream& out, const auth::Token&, const auth::Session& session) {
  auto identity = session.GetIdentity();
  out << "Current user " << identity->GetEmail() << " [" << identity->GetFullname() << "] <"
      << auth::UuidText(identity->GetUuid()) << ">\n";
}

Result<auth::AuthCode> ParseAuthAnswer(const std::string& word, const std::string& sent_state) {
  // "abc123" is a bare code, while "cb?code=abc&state=xyz" and "code=abc&state=xyz" both count as
  // an address. A bare code that contains '?' would be read as an address too.
  bool is_address =
      word.find("://") != std::string::npos || word.find('?') != std::string::npos || word.rfind("code=", 0) == 0;
  if (!is_address) return auth::AuthCode{word, sent_state};

  std::string query = word;
  // The fragment goes first, so "cb?code=abc#top" gives the code "abc", and a '?' inside the
  // fragment is not mistaken for the start of the query.
  if (size_t hash = query.find('#'); hash != std::string::npos) query.resize(hash);
  if (size_t q = query.find('?'); q != std::string::npos) {
    query = query.substr(q + 1);
  } else if (query.find("://") != std::string::npos) {
    // An address without a query has no parameters, so the answer comes back with no code or
    // state. Text such as "code=abc&state=xyz" takes neither branch and is parsed whole.
    query.clear();
  }
  auth::AuthCode answer;
  std::string error, description;
  // Unknown keys are ignored, and when a key is repeated the last value wins.
  for (const auto& [k, v] : auth::http::ParseQuery(query)) {
    if (k == "code") answer.code = v;
    if (k == "state") answer.state = v;
    if (k == "error") error = v;
    if (k == "error_description") description = v;
  }
  // A reported error takes precedence, even if the same address also holds a code.
  if (!error.empty()) {
    return Error("login refused by the OAuth2 provider: " + error +
                 (description.empty() ? "" : " (" + description + ")"));
  }
  return answer;
}

auth::Prompt promptAuthCode(const std::string& state, std::istream& in, std::ostream& out) {
  // The state is copied into the prompt, but the two streams are held by reference and must
  // outlive it.
  return [state, &in, &out](const std::string& url) -> Result<auth::AuthCode> {
    out << "Please login via: " << url << "\n";
    out << "Enter code: " << std::flush;
    std::string line, code;
    if (std::getline(in, line)) {
      // Takes the first word only, which drops surrounding blanks and a trailing carriage return:
      // "  abc \r" gives "abc". At the end of input, or on a blank line, the code stays empty and
      // is passed on as such.
      std::istringstream words(line);
      words >> code;
    }
    return ParseAuthAnswer(code, state);
  };
}

Result<std::string> ReadPassword(std::istream& in, std::ostream& prompt) {
  std::string line;
  // The terminal settings are changed on the process's standard input while the line is read from
  // in, so both must be the same input for the echo to be hidden.
  if (::isatty(STDIN_FILENO)) {
    prompt << "Password: " << std::flush;
    struct termios t;
    if (::tcgetattr(STDIN_FILENO, &t) == 0) {
      saved_termios = t;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // ECHONL still echoes the newline of the Enter key, so the next output starts on its own
      // line. When the read fails no Enter may have been typed, and the newline is printed below
      // instead.
      t.c_lflag |= ECHONL;
      echo_off = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
    }
    auto old_int = ::signal(SIGINT, RestoreEchoAndRaise);
    auto old_term = ::signal(SIGTERM, RestoreEchoAndRaise);
    bool ok = static_cast<bool>(std::getline(in, line));
    RestoreEcho();
    ::signal(SIGINT, old_int);
    ::signal(SIGTERM, old_term);
    if (!ok) prompt << "\n";
  } else {
    std::getline(in, line);
  }
  // A line ending in CR LF leaves the CR behind: "secret\r" becomes "secret", and a lone "\r"
  // counts as no password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return Error("no password given");
  return line;
}

}  // namespace tallowin::cmd
