// The settings files: the deployment settings (looked up by the keys the
// tool reads and by one the input names) and env.yaml, whose writer must
// never produce what its reader refuses. Input: a key line, then the text.
#include <string>

#include "cli/env-config/env_config.h"
#include "fuzz_support.h"
#include "robot-libs/configure/deployment.h"

using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  size_t nl = in.find('\n');
  std::string key(in.substr(0, nl == std::string_view::npos ? 0 : nl));
  std::string_view text = nl == std::string_view::npos ? in : in.substr(nl + 1);

  for (const std::string& k : {key, std::string("environments.TESTING.tunnel_gateway"), std::string("ca_bundle"),
                               std::string("oauth2.client_id"), std::string("object_storage.disable_ssl")}) {
    (void)tallowin::configure::SettingFromText(text, k);  // only whether the reader holds up matters
  }
  // The HTTP limits are whole seconds within their range, or refused.
  if (auto limits = tallowin::configure::HttpTimeoutsFromText(text); limits.ok()) {
    Check(limits->connect_seconds >= 1 && limits->connect_seconds <= 86400 && limits->stall_seconds >= 1 &&
              limits->stall_seconds <= 86400,
          "HTTP limits out of range", std::string(text));
  }

  // env set over this env.yaml: what is written reads back with the new
  // env, and writing it again changes nothing.
  namespace cli = tallowin::cli;
  if (!cli::env_config::EnvValueOfText(text).ok()) return 0;
  auto written = cli::env_config::RewriteSettingsText(text, "STAGING1");
  if (!written.ok()) return 0;  // refused, and nothing written
  auto env = cli::env_config::EnvValueOfText(*written);
  Check(env.ok(), "env.yaml written does not read back", *written + "\n" + env.error().message());
  Check(*env == "STAGING1", "env.yaml written holds another env", *written);
  auto again = cli::env_config::RewriteSettingsText(*written, "STAGING1");
  Check(again.ok() && *again == *written, "env.yaml changes when written again", *written);
  return 0;
}
