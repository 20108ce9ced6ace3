// The stored login: "tallowin-cli.credentials" in $XDG_RUNTIME_DIR, the JSON
// of TokenJson of the last successful login, readable by its owner only.
// Only `auth whoami` reads it back.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "robot-libs/authentication/oauth2.h"
#include "robot-libs/authentication/token.h"

namespace tallowin::cmd {

inline constexpr const char* kCredentialsFile = "tallowin-cli.credentials";

// $XDG_RUNTIME_DIR/tallowin-cli.credentials, or "XDG_RUNTIME_DIR is not set".
Result<std::string> CredentialsPath();

// Replaces the file whole and atomically; mode 0600 whatever was there.
Error SaveCredentials(const authentication::Token& token);

struct Credentials {
  std::unique_ptr<authentication::Token> token;
  std::unique_ptr<authentication::Session> session;
};
// Reads, decodes and validates the stored login; "invalid token" when it
// does not give a valid session.
Result<Credentials> LoadCredentials(const authentication::Context& ctx);

// "Current user <email> [<full name>] <<uuid>>". The token is never printed.
void printSessionInfo(std::ostream& out, const authentication::Token& token, const authentication::Session& session);

// What the user pasted back from the browser: the bare code (taken to carry
// the state that was sent), or the redirect address with its code and state.
Result<authentication::AuthCode> ParseAuthAnswer(const std::string& word, const std::string& sent_state);

// The terminal prompt of the browser login, made for one state text.
authentication::Prompt promptAuthCode(const std::string& state, std::istream& in, std::ostream& out);

// The password when --password was not given: one line of in, read with the
// terminal's echo off (and prompt shown) when standard input is a terminal.
Result<std::string> ReadPassword(std::istream& in, std::ostream& prompt);

}  // namespace tallowin::cmd
