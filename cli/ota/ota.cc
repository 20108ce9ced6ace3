/*
 * Builds what the OTA commands need from what the user typed: service clients, the update and
 * channel requests, and a robot identifier. The client makers open a connection on every call and
 * hand back its error if it fails. The request builders only translate text and send nothing, so
 * the caller passes their result to a client.
 */
#include "cli/ota/ota.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "cli/connect.h"
#include "hardware_info/hardware_info.h"
#include "robot-libs/utils/json.h"

namespace tallowin::cli::ota {
namespace {

// "1.2.." becomes "1.2", and a text of dots alone becomes empty.
std::string WithoutTrailingDots(std::string v) {
  while (!v.empty() && v.back() == '.') v.pop_back();
  return v;
}

}  // namespace

Result<std::unique_ptr<clients::OtaServerClient>> NewOtaClient() {
  auto conn = ConnectOtaServer();
  if (!conn) return conn.error();
  return clients::NewOtaServerClient(*conn);
}

Result<std::unique_ptr<clients::RobotOtaServerClient>> NewInstallerClient() {
  auto conn = ConnectRobotOtaServer();
  if (!conn) return conn.error();
  return clients::NewRobotOtaServerClient(*conn);
}

// The match is exact and case-sensitive; an unknown text is an error and does not fall back to the
// body type.
Result<ota_server::ModuleType> ModuleTypeOf(const std::string& text) {
  if (text.empty()) return ota_server::Body;
  if (text == "embedded") return ota_server::Embedded;
  if (text == "bs") return ota_server::Bs;
  if (text == "orin") return ota_server::Orin;
  if (text == "rk_3588") return ota_server::Rk_3588;
  return Errorf("unknown module type \"%s\": want embedded, bs, orin or rk_3588 (none for a body module)",
                text.c_str());
}

// Reads the first three arguments without a check, so the caller must have made sure they exist.
ota_server::UpdatePackageReq UpdatePackageRequest(const std::vector<std::string>& args, ota_server::ModuleType type) {
  ota_server::UpdatePackageReq req;
  req.set_module_name(args[0]);
  req.set_branch(args[1]);
  req.set_default_branch(args[2]);
  // Seven arguments give two packages, from positions 3 and 4 and positions 5 and 6. The bound i +
  // 1 keeps a name without a version from reading past the end.
  for (size_t i = 3; i + 1 < args.size(); i += 2) {
    auto* p = req.add_packages();
    p->set_name(args[i]);
    p->set_version(WithoutTrailingDots(args[i + 1]));
  }
  req.set_type(type);
  return req;
}

Result<ota_server::CreateChannelReq> ParseChannel(const std::string& text) {
  nlohmann::json doc;
  try {
    doc = ParseWholeJson(text);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // The library starts its messages with a tag such as "[json.exception.parse_error.101] "; the
    // user sees only the text after it.
    if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return Error(what);
  }
  // Leaves *out untouched when the member is absent or null, so the caller has to pass in an empty
  // string.
  auto text_of = [](const nlohmann::json& obj, const char* key, const std::string& where, std::string* out) -> Error {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return Error();
    if (!it->is_string()) return Errorf("%s%s: want a string, got %s", where.c_str(), key, it->type_name());
    *out = it->get<std::string>();
    return Error();
  };
  if (!doc.is_object()) return Errorf("want a JSON object, got %s", doc.type_name());
  ota_server::CreateChannelReq req;
  std::string s;
  if (Error e = text_of(doc, "default_branch", "", &s)) return e;
  req.set_default_branch(s);
  // Without this, a missing channel_name would take over the value of default_branch.
  s.clear();
  if (Error e = text_of(doc, "channel_name", "", &s)) return e;
  req.set_channel_name(s);
  auto modules = doc.find("modules");
  if (modules != doc.end() && !modules->is_null()) {
    if (!modules->is_array()) return Errorf("modules: want a list, got %s", modules->type_name());
    for (size_t i = 0; i < modules->size(); ++i) {
      const auto& m = (*modules)[i];
      // Added before the null test, so a null element still yields an empty entry in the request.
      auto* mb = req.add_module_branch();
      if (m.is_null()) continue;
      // Puts the position into the member's error, as in "modules[1].branch: want a string, got
      // number".
      std::string where = "modules[" + std::to_string(i) + "].";
      if (!m.is_object()) return Errorf("modules[%zu]: want an object, got %s", i, m.type_name());
      std::string module, branch;
      if (Error e = text_of(m, "module", where, &module)) return e;
      if (Error e = text_of(m, "branch", where, &branch)) return e;
      mb->set_module_name(module);
      mb->set_branch(branch);
    }
  }
  return req;
}

// An argument that is present but empty is returned as it is; only a missing one asks for this
// machine's identifier.
Result<std::string> RobotOrThisMachine(const std::vector<std::string>& args, size_t index) {
  if (args.size() > index) return args[index];
  return hardware_info::GetRobotID();
}

}  // namespace tallowin::cli::ota
