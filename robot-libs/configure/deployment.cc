#include "robot-libs/configure/deployment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>

namespace tallowin::configure {
namespace {

struct Loaded {
  std::string path;
  bool exists = false;
  YAML::Node root;
  Error error;
};

std::mutex mu;
std::optional<Loaded> deployment;
std::optional<Loaded> secrets;

Loaded LoadYaml(const std::string& path) {
  Loaded l;
  l.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) l.error = Errorf("read %s: %s", path.c_str(), std::strerror(errno));
    return l;
  }
  l.exists = true;
  try {
    l.root = YAML::LoadFile(path);
  } catch (const std::exception& e) {
    l.error = Errorf("read %s: %s", path.c_str(), e.what());
  }
  return l;
}

// Walks a dotted key; an undefined node when any step is missing. Nodes are
// rebound with reset(): assigning one node to another would write into the
// document.
YAML::Node Find(const YAML::Node& root, const std::string& key) {
  YAML::Node node;
  node.reset(root);
  std::stringstream ss(key);
  std::string part;
  while (std::getline(ss, part, '.')) {
    if (!node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    const YAML::Node& current = node;
    YAML::Node next = current[part];
    if (!next.IsDefined() || next.IsNull()) return YAML::Node(YAML::NodeType::Undefined);
    node.reset(next);
  }
  return node;
}

const Loaded& Deployment() {
  if (!deployment) deployment = LoadYaml(DeploymentPath());
  return *deployment;
}

// Text of a scalar node, or an error naming the key.
Result<std::string> ScalarText(const YAML::Node& node, const std::string& key, const std::string& path) {
  if (!node.IsScalar()) return Errorf("deployment setting \"%s\" in %s is not a text", key.c_str(), path.c_str());
  return node.Scalar();
}

}  // namespace

std::string DeploymentPath() {
  const char* p = std::getenv("TALLOWIN_CLI_DEPLOYMENT");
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
  if (d.error) return d.error;
  if (!d.exists) return fallback;
  YAML::Node node = Find(d.root, key);
  if (!node.IsDefined()) return fallback;
  return ScalarText(node, key, d.path);
}

Result<std::string> Secret(const std::string& key) {
  std::string path;
  {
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
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      Loaded l;
      l.path = path;
      l.error = Errorf("secret \"%s\" is not set: cannot read secrets file %s: %s", key.c_str(), path.c_str(),
                       std::strerror(errno));
      secrets = l;
    } else if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
      Loaded l;
      l.path = path;
      l.error = Errorf("secrets file %s must belong to you and be readable by its owner only (chmod 600)",
                       path.c_str());
      secrets = l;
    } else {
      secrets = LoadYaml(path);
    }
  }
  if (secrets->error) return secrets->error;
  YAML::Node node = Find(secrets->root, key);
  if (!node.IsDefined()) return Errorf("secret \"%s\" is not set in %s", key.c_str(), secrets->path.c_str());
  if (!node.IsScalar()) return Errorf("secret \"%s\" in %s is not a text", key.c_str(), secrets->path.c_str());
  return node.Scalar();
}

Result<std::string> CaBundlePath() { return SettingOr("ca_bundle", kDefaultCaBundle); }

void ResetForTesting() {
  std::lock_guard<std::mutex> lock(mu);
  deployment.reset();
  secrets.reset();
}

}  // namespace tallowin::configure
