/*
 * Looks up text settings and secrets by dotted key in two YAML files. Each file is read on first
 * need and its outcome, failure included, is kept until ResetForTesting. A lookup takes the mutex,
 * makes sure the file is loaded, walks the document with Find and accepts a scalar. The functions
 * that take settings text use the same walk on a document of their own, without the shared state.
 * The HTTP limits are read through a lookup function, so both sources go through the same checks.
 */
#include "robot-libs/configure/deployment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include "robot-libs/utils/atomic_file.h"

namespace tallowin::configure {
namespace {

// Outcome of one attempt to read a file. With error set the root is not to be used; with exists
// false and no error the file was absent.
struct Loaded {
  std::string path;
  bool exists = false;
  YAML::Node root;
  Error error;
};

// Guards deployment and secrets. It is not recursive, so code that holds it must not call Setting
// or SettingOr.
std::mutex mu;
std::optional<Loaded> deployment;
std::optional<Loaded> secrets;

// Settings text as a document (nothing for an empty text).
Result<YAML::Node> ParseYaml(std::string_view text, const std::string& path) {
  try {
    // yaml-cpp reports malformed text by throwing; the exception is turned into an Error here so
    // that callers have one way to see failure.
    return YAML::Load(std::string(text));
  } catch (const std::exception& e) {
    return Errorf("read %s: %s", path.c_str(), e.what());
  }
}

Loaded FromFile(const std::string& path, const SmallFile& file) {
  Loaded l;
  l.path = path;
  // Set even when parsing fails, so lookups must test error before exists.
  l.exists = true;
  auto root = ParseYaml(file.data, path);
  if (root.ok()) {
    l.root = *root;
  } else {
    l.error = root.error();
  }
  return l;
}

// Reads a settings file; an absent one is no error.
Loaded LoadYaml(const std::string& path) {
  int err_no = 0;
  auto file = ReadSmallFile(path, kMaxSettingsFileSize, &err_no);
  if (!file.ok()) {
    Loaded l;
    l.path = path;
    // Other failures, such as a denied read, are kept as errors; otherwise SettingOr would quietly
    // use its fallback although a file is there.
    if (err_no != ENOENT) l.error = file.error();
    return l;
  }
  return FromFile(path, *file);
}

// Walks a dotted key; an undefined node when any step is missing. Nodes are
// rebound with reset(): assigning one node to another would write into the
// document.
YAML::Node Find(const YAML::Node& root, const std::string& key) {
  YAML::Node node;
  node.reset(root);
  std::stringstream ss(key);
  std::string part;
  // "http.stall_timeout" steps into http, then stall_timeout. A key whose own name contains a dot
  // cannot be reached, and an empty key gives the root itself.
  while (std::getline(ss, part, '.')) {
    if (!node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    // The const reference selects yaml-cpp's reading operator[]; the non-const one may add the
    // missing key to the shared document.
    const YAML::Node& current = node;
    YAML::Node next = current[part];
    // A key written with no value is null in YAML and counts as not set.
    if (!next.IsDefined() || next.IsNull()) return YAML::Node(YAML::NodeType::Undefined);
    node.reset(next);
  }
  return node;
}

// The caller must hold mu. The path is taken from the environment on the first load, so later
// changes to the variable have no effect until a reset.
const Loaded& Deployment() {
  if (!deployment) deployment = LoadYaml(DeploymentPath());
  return *deployment;
}

// Text of a scalar node, or an error naming the key.
Result<std::string> ScalarText(const YAML::Node& node, const std::string& key, const std::string& path) {
  // Maps and lists are refused; a number or boolean is a scalar too and comes back as its text.
  if (!node.IsScalar()) return Errorf("deployment setting \"%s\" in %s is not a text", key.c_str(), path.c_str());
  return node.Scalar();
}

}  // namespace

std::string DeploymentPath() {
  const char* p = std::getenv("TALLOWIN_CLI_DEPLOYMENT");
  // A variable that is set but empty counts as unset.
  if (p != nullptr && *p != '\0') return p;
  return kDefaultDeploymentPath;
}

Result<std::string> Setting(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu);
  const Loaded& d = Deployment();
  if (d.error) return d.error;
  if (!d.exists) {
    return Errorf("deployment setting \"%s\" is not set: no deployment file %s (set TALLOWIN_CLI_DEPLOYMENT)",
                  key.c_str(), d.path.c_str());
  }
  YAML::Node node = Find(d.root, key);
  if (!node.IsDefined()) return Errorf("deployment setting \"%s\" is not set in %s", key.c_str(), d.path.c_str());
  return ScalarText(node, key, d.path);
}

Result<std::string> SettingOr(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::mutex> lock(mu);
  const Loaded& d = Deployment();
  // A broken file fails the lookup even though a fallback was given; the fallback is for absence.
  if (d.error) return d.error;
  if (!d.exists) return fallback;
  YAML::Node node = Find(d.root, key);
  if (!node.IsDefined()) return fallback;
  return ScalarText(node, key, d.path);
}

Result<std::string> Secret(const std::string& key) {
  std::string path;
  {
    // Done before mu is taken below, because SettingOr locks it itself and would deadlock.
    auto configured = SettingOr("secrets_file", "");
    if (!configured.ok()) return configured.error();
    path = *configured;
  }
  std::lock_guard<std::mutex> lock(mu);
  if (!secrets) {
    if (path.empty()) {
      const char* p = std::getenv("TALLOWIN_CLI_SECRETS");
      path = (p != nullptr && *p != '\0') ? p : kDefaultSecretsPath;
    }
    auto file = ReadSmallFile(path, kMaxSettingsFileSize);
    if (!file.ok()) {
      Loaded l;
      l.path = path;
      l.error =
          Errorf("secret \"%s\" is not set: cannot read secrets file: %s", key.c_str(), file.error().message().c_str());
      secrets = l;
    } else if ((file->status.st_mode & 077) != 0 || file->status.st_uid != ::geteuid()) {
      // Reached when another user owns the file or a group or other permission bit is set: mode
      // 0600 passes, 0640 leaves 040. The refusal is kept, so correcting the mode does not help a
      // process that is already running.
      Loaded l;
      l.path = path;
      l.error =
          Errorf("secrets file %s must belong to you and be readable by its owner only (chmod 600)", path.c_str());
      secrets = l;
    } else {
      secrets = FromFile(path, *file);
    }
  }
  if (secrets->error) return secrets->error;
  YAML::Node node = Find(secrets->root, key);
  if (!node.IsDefined()) return Errorf("secret \"%s\" is not set in %s", key.c_str(), secrets->path.c_str());
  if (!node.IsScalar()) return Errorf("secret \"%s\" in %s is not a text", key.c_str(), secrets->path.c_str());
  return node.Scalar();
}

// Parses the text anew on each call and touches no shared state, so it needs no lock.
Result<std::string> SettingFromText(std::string_view yaml, const std::string& key) {
  const std::string path = "<text>";
  auto root = ParseYaml(yaml, path);
  if (!root.ok()) return root.error();
  YAML::Node node = Find(*root, key);
  if (!node.IsDefined()) return Errorf("deployment setting \"%s\" is not set in %s", key.c_str(), path.c_str());
  return ScalarText(node, key, path);
}

Result<std::string> CaBundlePath() { return SettingOr("ca_bundle", kDefaultCaBundle); }

namespace {

// The limits from a lookup of their settings (absent: the fallback given).
Result<HttpTimeouts> ReadHttpTimeouts(
    const std::function<Result<std::string>(const char* key, const std::string& fallback)>& lookup,
    const std::string& path) {
  HttpTimeouts t;
  for (auto [key, value] :
       {std::pair{"http.connect_timeout", &t.connect_seconds}, std::pair{"http.stall_timeout", &t.stall_seconds}}) {
    // The default already in t is handed over as the fallback text, so it passes through the same
    // parsing and range check as a configured value.
    auto text = lookup(key, std::to_string(*value));
    if (!text.ok()) return text.error();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text->c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "30s" leaves end at the s. Empty text
    // leaves end at the terminator and needs its own test.
    if (text->empty() || end == nullptr || *end != '\0' || errno != 0 || v < 1 || v > 86400) {
      return Errorf("deployment setting \"%s\" in %s must be a whole number of seconds from 1 to 86400", key,
                    path.c_str());
    }
    *value = v;
  }
  return t;
}

}  // namespace

Result<HttpTimeouts> GetHttpTimeouts() {
  return ReadHttpTimeouts([](const char* key, const std::string& fallback) { return SettingOr(key, fallback); },
                          DeploymentPath());
}

Result<HttpTimeouts> HttpTimeoutsFromText(std::string_view yaml) {
  const std::string path = "<text>";
  auto root = ParseYaml(yaml, path);
  if (!root.ok()) return root.error();
  return ReadHttpTimeouts(
      [&](const char* key, const std::string& fallback) -> Result<std::string> {
        YAML::Node node = Find(*root, key);
        if (!node.IsDefined()) return fallback;
        return ScalarText(node, key, path);
      },
      path);
}

// The next lookup reads the files again and also the environment variables that name them.
void ResetForTesting() {
  std::lock_guard<std::mutex> lock(mu);
  deployment.reset();
  secrets.reset();
}

}  // namespace tallowin::configure
