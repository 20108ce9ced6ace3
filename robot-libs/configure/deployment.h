// Deployment settings: where this installation's platform lives. Never built
// into the program; read from a YAML file:
//   $TALLOWIN_CLI_DEPLOYMENT, else /etc/tallowin-cli/deployment.yaml
// Secrets (client secrets, access keys, database passwords) live in a second
// file that only its owner may read:
//   the deployment's `secrets_file`, else $TALLOWIN_CLI_SECRETS, else
//   /etc/tallowin-cli/secrets.yaml
// Secret values are never logged or printed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::configure {

inline constexpr const char* kDefaultDeploymentPath = "/etc/tallowin-cli/deployment.yaml";
inline constexpr const char* kDefaultSecretsPath = "/etc/tallowin-cli/secrets.yaml";
inline constexpr const char* kDefaultCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// The deployment file's path (environment override or default).
std::string DeploymentPath();

// A text setting by its dotted key ("identity.public_url",
// "environments.TESTING.tunnel_gateway"). Fails with
//   deployment setting "<key>" is not set in <path>
// or with the file's read or parse error.
Result<std::string> Setting(const std::string& key);

// Like Setting, but an absent key (or absent file) gives `fallback`.
Result<std::string> SettingOr(const std::string& key, const std::string& fallback);

// A secret by its dotted key, from the owner-only secrets file. Refuses a
// file that its group or others may read or that another user owns.
Result<std::string> Secret(const std::string& key);

// The CA bundle every TLS connection verifies against: the `ca_bundle`
// setting, "/etc/ssl/certs/ca-certificates.crt" when not set.
Result<std::string> CaBundlePath();

// The lookup of Setting over settings text instead of the deployment file
// (for tests and fuzzing).
Result<std::string> SettingFromText(std::string_view yaml, const std::string& key);

// Limits of every HTTP request the tool makes (login, object storage):
// making the connection (name lookup, TCP and TLS) may take at most
// connect_seconds, and a request that moves less than one byte a second for
// stall_seconds is given up. Nothing bounds a whole request, so a large
// transfer takes as long as it needs.
struct HttpTimeouts {
  long connect_seconds = 30;
  long stall_seconds = 60;
};
// From the settings `http.connect_timeout` and `http.stall_timeout` (whole
// seconds, from 1 to 86400), the defaults above where they are not set.
Result<HttpTimeouts> GetHttpTimeouts();
// The same over settings text (for tests and fuzzing).
Result<HttpTimeouts> HttpTimeoutsFromText(std::string_view yaml);

// For tests: forget what was read.
void ResetForTesting();

}  // namespace tallowin::configure
