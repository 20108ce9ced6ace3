/*
 * Keeps one process-wide settings tree, loaded from env.yaml, and finds the endpoints of the
 * environment that its `env` entry names. The folder has to be resolved before a read or a save,
 * because both build the file's path from it. Reading replaces the shared tree, the menu and the
 * setter change it in memory only, and SaveConfig turns the whole tree back into text, so keys
 * other than `env` survive a change of environment. Text about to be written goes through the same
 * parser and node limit as text that was read.
 */
#include "cli/env-config/env_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/once.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cli::env_config {
namespace {

struct State {
  // Both once-values are optional so that ResetForTesting can drop them; the next call then makes
  // a new one and runs its work again.
  std::optional<OnceValue<Error>> path_once;
  std::optional<OnceValue<Error>> read_once;
  std::string folder;
  YAML::Node settings{YAML::NodeType::Map};
  bool read_from_file = false;
};

// Built on first use, so the YAML node does not depend on the order in which static objects are
// initialized.
State& S() {
  static State s;
  return s;
}

// Reading: Ok, NotFound or another failure with the reader's text.
enum class ReadStatus { kOk, kNotFound, kFailed };
// The status stands apart from the error because callers part ways on it: for a missing file
// ReadConfig answers with the setup hint, while ReadOrInitConfig creates the file.
struct ReadOutcome {
  ReadStatus status;
  Error error;
};

// Needs the folder set by initViperConfigPath; with an empty folder the path would be /env.yaml at
// the root.
std::string SettingsFile() { return S().folder + "/env.yaml"; }

// env.yaml's text as a mapping (an empty document is an empty mapping).
// Aliases may repeat a subtree many times, and an alias inside its own
// anchor makes the settings a cycle: written out with every alias
// expanded, the settings hold at most this many nodes.
constexpr std::size_t kMaxExpandedNodes = 1 << 20;

// Walks with its own stack instead of recursion, so deep nesting costs heap and not call stack. No
// visited set is kept on purpose: a subtree reached through several aliases counts each time, and
// a cycle keeps counting until it passes the limit. Keys count as well as values, so a mapping of
// three scalar pairs is 7 nodes.
bool WithinExpandedLimit(const YAML::Node& root) {
  std::vector<YAML::Node> todo{root};
  std::size_t count = 0;
  while (!todo.empty()) {
    YAML::Node n = todo.back();
    todo.pop_back();
    if (++count > kMaxExpandedNodes) return false;
    if (n.IsMap()) {
      for (auto it = n.begin(); it != n.end(); ++it) {
        todo.push_back(it->first);
        todo.push_back(it->second);
      }
    } else if (n.IsSequence()) {
      for (auto it = n.begin(); it != n.end(); ++it) todo.push_back(*it);
    }
  }
  return true;
}

Result<YAML::Node> ParseSettings(std::string_view text, const std::string& path) {
  try {
    YAML::Node n = YAML::Load(std::string(text));
    // An empty document loads as null; it becomes a mapping here so that a new or emptied file can
    // take an `env` key like any other.
    if (n.IsNull()) n = YAML::Node(YAML::NodeType::Map);
    if (!n.IsMap()) return Errorf("While parsing config: %s does not hold a mapping", path.c_str());
    // Has to come before anything calls Emit on the tree, since Emit recurses through aliases and
    // would not end on a cycle.
    if (!WithinExpandedLimit(n)) {
      return Errorf("While parsing config: %s: its aliases expand to more than %zu nodes or hold themselves",
                    path.c_str(), kMaxExpandedNodes);
    }
    return n;
  } catch (const YAML::Exception& e) {
    return Errorf("While parsing config: %s", e.what());
  }
}

ReadOutcome ReadSettingsFile() {
  std::string path = SettingsFile();
  int err_no = 0;
  auto file = ReadSmallFile(path, kMaxSettingsFileSize, &err_no);
  if (!file.ok()) {
    // Only ENOENT counts as not found. ReadOrInitConfig writes a new file on that status, so any
    // other failure reported this way would replace settings that exist.
    if (err_no == ENOENT)
      return {ReadStatus::kNotFound, Error("Config File \"env\" Not Found in \"[" + S().folder + "]\"")};
    return {ReadStatus::kFailed, file.error()};
  }
  auto n = ParseSettings(file->data, path);
  if (!n.ok()) return {ReadStatus::kFailed, n.error()};
  // Reached only after a full parse, so a failed read leaves the settings in memory as they were.
  S().settings = *n;
  S().read_from_file = true;
  return {ReadStatus::kOk, Error()};
}

// env.yaml in folder, whole or not at all, mode 0644 less the umask.
Error WriteAtomically(const std::string& folder, const std::string& content) {
  // The umask can be read only by setting it, so it is set to 0 and put back at once. With a umask
  // of 027 the file gets 0644 & ~027 = 0640.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return WriteFileAtomically(folder + "/env.yaml", content, 0644 & ~mask);
}

// Keys longer than this are written as explicit keys ("? key"): a reader
// refuses an implicit key of more than 1024 characters.
constexpr size_t kMaxImplicitKey = 200;

// Walks the tree itself rather than streaming the root node, which lets it mark long keys and
// writes an aliased subtree out in full at each place. The recursion ends because ParseSettings
// has bounded the expanded tree.
void Emit(YAML::Emitter& em, const YAML::Node& node) {
  if (node.IsMap()) {
    em << YAML::BeginMap;
    for (auto it = node.begin(); it != node.end(); ++it) {
      em << YAML::Key;
      // A mapping or list used as a key needs the explicit form whatever its size.
      if (!it->first.IsScalar() || it->first.Scalar().size() > kMaxImplicitKey) em << YAML::LongKey;
      Emit(em, it->first);
      em << YAML::Value;
      Emit(em, it->second);
    }
    em << YAML::EndMap;
  } else if (node.IsSequence()) {
    em << YAML::BeginSeq;
    for (const auto& item : node) Emit(em, item);
    em << YAML::EndSeq;
  } else {
    em << node;
  }
}

std::string Emitted(const YAML::Node& settings) {
  YAML::Emitter em;
  Emit(em, settings);
  std::string s = em.c_str();
  // An empty mapping is emitted as "{}" but stored as empty text, which ParseSettings turns back
  // into an empty mapping.
  if (s == "{}") s.clear();
  if (!s.empty() && s.back() != '\n') s.push_back('\n');
  return s;
}

// The settings as env.yaml's text. What is written must read back as the
// same settings; a text that would not is never written.
Result<std::string> Serialize(const YAML::Node& settings) {
  // Texts are compared instead of nodes because == on yaml-cpp nodes tests identity, not content.
  std::string text = Emitted(settings);
  auto back = ParseSettings(text, "env.yaml");
  if (!back.ok() || Emitted(*back) != text) {
    return Error("cannot write env.yaml: its other settings would not read back as they are");
  }
  return text;
}

Error MakeFolder(const std::string& folder) {
  // Create each missing component with mode 0777 less the umask, as any
  // folder of a user's settings; env.yaml keeps its own 0644 less the umask.
  std::string partial;
  std::stringstream ss(folder);
  std::string part;
  // The path "/home//u" splits into "", "home", "" and "u": the first empty part makes partial
  // "/", the later one is skipped, and the folders made are /home and /home/u.
  while (std::getline(ss, part, '/')) {
    if (part.empty()) {
      partial = partial.empty() ? "/" : partial;
      continue;
    }
    partial += (partial.empty() || partial.back() == '/') ? part : "/" + part;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      return Errorf("mkdir %s: %s", partial.c_str(), std::strerror(errno));
    }
  }
  // EEXIST is also what mkdir gives for a plain file of that name, so the finished path is checked
  // to be a folder.
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Errorf("mkdir %s: not a directory", folder.c_str());
  return Error();
}

}  // namespace

Result<std::string> getConfigPath() {
  const char* home = std::getenv("HOME");
  // An empty HOME is refused like a missing one; otherwise the settings would land under /.config.
  if (home == nullptr || *home == '\0') return Error("$HOME is not defined");
  return std::string(home) + "/.config/tallowin-cli";
}

Error initViperConfigPath() {
  if (!S().path_once) S().path_once.emplace();
  return S().path_once->Do([] {
    auto p = getConfigPath();
    if (!p.ok()) return p.error();
    S().folder = *p;
    return Error();
  });
}

// The first result is kept, failure included. A later call does not load the file again, so it
// cannot undo an `env` set in memory since then.
Error ReadConfig() {
  if (!S().read_once) S().read_once.emplace();
  return S().read_once->Do([] {
    if (Error e = initViperConfigPath()) return e;
    ReadOutcome r = ReadSettingsFile();
    switch (r.status) {
      case ReadStatus::kOk: return Error();
      case ReadStatus::kNotFound: return Error(kNotConfigured);
      case ReadStatus::kFailed: break;
    }
    return Error("config 信息读取错误: " + r.error.message() + "，请输入 tallowin-cli env setup，完成初始化配置");
  });
}

// Unlike ReadConfig this has no once-guard: each call reads the file again and replaces the
// settings in memory. A file that exists but cannot be read or parsed is reported and left
// untouched.
Error ReadOrInitConfig() {
  if (Error e = initViperConfigPath()) return e;
  ReadOutcome r = ReadSettingsFile();
  if (r.status == ReadStatus::kOk) return Error();
  if (r.status == ReadStatus::kFailed) return r.error;
  S().settings = YAML::Node(YAML::NodeType::Map);
  S().settings["env"] = env::TESTING.env;
  auto folder = getConfigPath();
  if (!folder.ok()) return folder.error();
  if (Error e = MakeFolder(*folder)) return e;
  auto text = Serialize(S().settings);
  if (!text.ok()) return text.error();
  if (Error e = WriteAtomically(*folder, *text)) return e;
  S().read_from_file = true;
  return Error();
}

// A null, list or mapping under `env` reads as empty, the same as an absent key.
std::string GetEnvValue() {
  YAML::Node v = S().settings["env"];
  if (!v.IsDefined() || !v.IsScalar()) return "";
  return v.Scalar();
}

void SetEnvValue(const std::string& name) {
  if (!S().settings.IsMap()) S().settings = YAML::Node(YAML::NodeType::Map);
  S().settings["env"] = name;
}

Result<env::Endpoints> GetConfigEndpoints() {
  if (Error e = ReadConfig()) return e;
  env::EnvEnum e = env::EnvFromString(GetEnvValue());
  // An empty name in the result is how an unknown or absent environment shows here.
  if (e.env.empty()) {
    return Error::Wrap("config 配置错误，请使用 tallowin-cli env setup，完成初始化配置: ", Error("env not found"));
  }
  return env::GetEndpointsFromEnv(e);
}

// Choices are counted from 1, which leaves 0 free for "no default" and "nothing chosen yet". Wrong
// answers ask again, and the end of the input is an error. The choice reaches only the settings in
// memory; the caller has to call SaveConfig to keep it.
Error ConfigSetup(std::istream& in, std::ostream& out, bool allow_no_default) {
  const auto& list = env::EnvList();
  int def = 0;  // 0: no default
  auto rec = GetConfigEndpoints();
  if (rec.ok()) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == rec->Env) def = static_cast<int>(i) + 1;
    }
  } else {
    // A usable stored name is a default even when the deployment lacks its
    // endpoints; otherwise the menu comes without one.
    env::EnvEnum stored = env::EnvFromString(GetEnvValue());
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == stored) def = static_cast<int>(i) + 1;
    }
    if (def == 0 && !allow_no_default) return rec.error();
  }
  out << "选择想要连接的环境：\n\n";
  for (size_t i = 0; i < list.size(); ++i) out << (i + 1) << ". " << list[i].env << "\n";
  out << "\n";
  int chosen = 0;
  while (chosen == 0) {
    out << "Enter a number";
    if (def != 0) out << " (Default is " << def << ")";
    out << ": " << std::flush;
    std::string line;
    // getline fails only when it extracted nothing, so a last line without a newline is still an
    // answer: "2" followed by the end of the input chooses 2.
    if (!std::getline(in, line)) {
      if (line.empty()) {
        out << "\n" << std::flush;
        return Error("EOF");
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && def != 0) {
      chosen = def;
      break;
    }
    // At most nine digits keeps the value at or below 999999999, so std::stoi below cannot
    // overflow an int. Signs and spaces fail the digit test.
    bool digits = !line.empty() && line.size() < 10;
    for (char c : line) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      out << Quote(line) << " is not a valid input. Answer by a number.\n\n";
      if (!in) {
        out << "\n" << std::flush;
        return Error("EOF");
      }
      continue;
    }
    int n = std::stoi(line);
    if (n < 1 || n > static_cast<int>(list.size())) {
      out << Quote(line) << " is not a valid choice. Choose a number from 1 to " << list.size() << ".\n\n";
      if (!in) {
        out << "\n" << std::flush;
        return Error("EOF");
      }
      continue;
    }
    chosen = n;
  }
  out << "\n" << std::flush;
  SetEnvValue(list[static_cast<size_t>(chosen) - 1].env);
  return Error();
}

// The text is formed before the folder is made, so settings that cannot be serialized leave the
// disk unchanged.
Error SaveConfig() {
  if (Error e = initViperConfigPath()) return e;
  auto text = Serialize(S().settings);
  if (!text.ok()) return text.error();
  if (Error e = MakeFolder(S().folder)) return e;
  return WriteAtomically(S().folder, *text);
}

// Works on its own parsed tree and leaves the shared settings alone.
Result<std::string> RewriteSettingsText(std::string_view text, const std::string& name) {
  auto n = ParseSettings(text, "env.yaml");
  if (!n.ok()) return n.error();
  (*n)["env"] = name;
  return Serialize(*n);
}

Result<std::string> EnvValueOfText(std::string_view text) {
  auto n = ParseSettings(text, "env.yaml");
  if (!n.ok()) return n.error();
  YAML::Node v = (*n)["env"];
  if (!v.IsDefined() || !v.IsScalar()) return std::string();
  return v.Scalar();
}

void ResetForTesting() {
  S().path_once.reset();
  S().read_once.reset();
  S().folder.clear();
  S().settings = YAML::Node(YAML::NodeType::Map);
  S().read_from_file = false;
}

}  // namespace tallowin::cli::env_config
