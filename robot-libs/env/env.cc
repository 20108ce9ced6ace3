/*
 * Resolves an environment value to its service dial targets. The first lookup with a non-empty
 * environment reads the settings of the listed environments into one static table, and later
 * lookups only search it. A table entry holds either a filled record or the error that stopped it,
 * so a missing setting in one environment leaves the others usable.
 */
#include "robot-libs/env/env.h"

#include <map>

#include "robot-libs/configure/deployment.h"
#include "robot-libs/utils/once.h"

namespace tallowin::env {

const std::vector<EnvEnum>& EnvList() {
  static const std::vector<EnvEnum> list{TESTING, STAGING0, STAGING1, QA};
  return list;
}

EnvEnum EnvFromString(const std::string& text) {
  for (const auto& e : EnvList()) {
    if (e.env == text) return e;
  }
  return EnvEnum{};
}

std::string WithDefaultPort(const std::string& target) {
  if (target.empty()) return target;
  // An IPv6 literal has colons of its own, so the port is judged by what follows the bracket:
  // "[::1]" becomes "[::1]:443", while "[::1]:80" stays.
  if (target.front() == '[') {
    auto close = target.find(']');
    if (close != std::string::npos && close + 1 == target.size()) return target + ":443";
    return target;
  }
  auto colon = target.find(':');
  if (colon == std::string::npos) return target + ":443";
  return target;
}

namespace {

using Table = std::map<EnvEnum, Result<Endpoints>>;

Result<Endpoints> BuildRecord(const EnvEnum& e) {
  Endpoints rec;
  rec.Env = e;
  for (const auto& row : kEndpointTable) {
    auto v = configure::Setting("environments." + e.env + "." + std::string(row.setting));
    // The first setting that fails ends the record, and its error becomes the table entry.
    if (!v.ok()) return v.error();
    rec.*row.target = WithDefaultPort(*v);
  }
  return rec;
}

const Table& EnvTable() {
  static OnceValue<Table> once;
  return once.Do([] {
    Table t;
    for (const auto& e : EnvList()) t.emplace(e, BuildRecord(e));
    return t;
  });
}

}  // namespace

Result<std::string> TargetOf(const Endpoints& record, std::string_view name) {
  for (const auto& row : kEndpointTable) {
    if (row.name == name) return record.*row.target;
  }
  return Errorf("unknown endpoint %.*s", static_cast<int>(name.size()), name.data());
}

Result<Endpoints> GetEndpointsFromEnv(const EnvEnum& env) {
  // Tested before EnvTable() so that an empty value does not start the build.
  if (env.env.empty()) return Error("env not found");
  const Table& t = EnvTable();
  auto it = t.find(env);
  if (it == t.end()) return Error("env not found");
  return it->second;
}

}  // namespace tallowin::env
