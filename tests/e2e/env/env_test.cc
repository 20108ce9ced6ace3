// env get / set / setup through the built binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

const char* kNotConfigured = "config 信息未配置，请输入 tallowin-cli env setup，完成初始化配置";
const char* kWrongEnv = "输入的环境不正确,确保输入的环境为[TESTING, STAGING1, STAGING0]";
const char* kMenu = "选择想要连接的环境：\n\n1. TESTING\n2. STAGING0\n3. STAGING1\n4. QA\n\n";

std::string EnvFile(const Sandbox& sb) { return sb.home + "/.config/tallowin-cli/env.yaml"; }

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The folder and its missing parents are made 0777 less the umask, the
// file 0644 less the umask.
TEST(EnvCommand, SetCreatesFolderAndFileThenGetPrintsIt) {
  struct Case {
    mode_t umask, folder, file;
  } cases[] = {{022, 0755, 0644}, {077, 0700, 0600}, {027, 0750, 0640}, {0, 0777, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    Sandbox sb;
    mode_t old = ::umask(c.umask);  // the tool inherits it
    ToolResult r = sb.Run({"env", "set", "STAGING0"});
    ::umask(old);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: STAGING0\n");
    EXPECT_EQ(ModeOf(sb.home + "/.config"), c.folder);
    EXPECT_EQ(ModeOf(sb.home + "/.config/tallowin-cli"), c.folder);
    EXPECT_EQ(ModeOf(EnvFile(sb)), c.file);
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(sb.home + "/.config/tallowin-cli")) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1);

    r = sb.Run({"env", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "STAGING0\n");
  }
}

TEST(EnvCommand, SetErrors) {
  const std::string broken = "env: [unclosed\n";
  struct Case {
    std::vector<std::string> args;
    std::string stored;  // env.yaml beforehand; "" = none
    std::string error_line;
    std::string left;  // env.yaml afterwards; "" = none
  } cases[] = {
      // The settings are read, or made with TESTING, before the name is
      // looked at; a wrong name changes nothing more.
      {{"env", "set", "staging0"}, "", std::string("Error: ") + kWrongEnv, "env: TESTING\n"},
      {{"env", "set", "PROD"}, "", std::string("Error: ") + kWrongEnv, "env: TESTING\n"},
      {{"env", "set", "PROD"}, "env: QA\n", std::string("Error: ") + kWrongEnv, "env: QA\n"},
      // A file that does not read: the reader's error, whatever the name.
      {{"env", "set", "PROD"}, broken, "Error: While parsing config: yaml-cpp: error at line ", broken},
      {{"env", "set", "QA"}, broken, "Error: While parsing config: yaml-cpp: error at line ", broken},
      // The argument count is checked before anything is read.
      {{"env", "set"}, "", "Error: accepts 1 arg(s), received 0", ""},
      {{"env", "set", "QA", "TESTING"}, "", "Error: accepts 1 arg(s), received 2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " over " + c.stored);
    Sandbox sb;
    if (!c.stored.empty()) {
      std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
      std::ofstream(EnvFile(sb)) << c.stored;
    }
    ToolResult r = sb.Run(c.args);
    EXPECT_EQ(r.status, 2);
    std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first.substr(0, c.error_line.size()), c.error_line);
    EXPECT_NE(r.err.find("Usage:\n  tallowin-cli env set"), std::string::npos) << r.err;
    if (c.left.empty()) {
      EXPECT_FALSE(std::filesystem::exists(EnvFile(sb)));
    } else {
      EXPECT_EQ(sb.ReadFile(EnvFile(sb)), c.left);
    }
  }
}

TEST(EnvCommand, SetQaIsAccepted) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"env", "set", "QA"}).status, 0);
  EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: QA\n");
}

TEST(EnvCommand, GetWithoutSettings) {
  Sandbox sb;
  ToolResult r = sb.Run({"env", "get"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("Error: ") + kNotConfigured);

  sb.WriteEnvYaml("qa");
  r = sb.Run({"env", "get"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "Error: config 配置错误，请使用 tallowin-cli env setup，完成初始化配置: env not found");
}

TEST(EnvCommand, SetupMenu) {
  struct Case {
    std::string stored;  // "" = no file
    std::string input;
    std::string want_out;
    std::string want_env;
  } cases[] = {
      {"", "2\n", std::string(kMenu) + "Enter a number (Default is 1): \n", "STAGING0"},
      {"QA", "\n", std::string(kMenu) + "Enter a number (Default is 4): \n", "QA"},
      {"TESTING", "x\n9\n2\n",
       std::string(kMenu) +
           "Enter a number (Default is 1): \"x\" is not a valid input. Answer by a number.\n\n"
           "Enter a number (Default is 1): \"9\" is not a valid choice. Choose a number from 1 to 4.\n\n"
           "Enter a number (Default is 1): \n",
       "STAGING0"},
      // A stored name that names nothing: the menu comes without a default.
      {"qa", "3\n", std::string(kMenu) + "Enter a number: \n", "STAGING1"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    if (!c.stored.empty()) sb.WriteEnvYaml(c.stored);
    ToolResult r = sb.Run({"env", "setup"}, c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.out, c.want_out) << c.input;
    EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: " + c.want_env + "\n") << c.input;
  }
}

// Every other command's error about an env.yaml it cannot use sends the
// user to `env setup`, so setup warns and writes the file anew instead of
// failing on it.
TEST(EnvCommand, SetupRepairsUnusableFile) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> make;
    std::string reader_error;  // the start of the reader's error
  } cases[] = {
      {"not YAML", [](const std::string& p) { std::ofstream(p) << "env: [unclosed\n"; },
       "While parsing config: yaml-cpp: error at line "},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "read "},
      {"too large",
       [](const std::string& p) { std::ofstream(p) << "env: TESTING\n# " << std::string(2 << 20, 'x') << "\n"; },
       "read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox sb;
    std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
    c.make(EnvFile(sb));
    ToolResult r = sb.Run({"env", "get"}, "", 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("请输入 tallowin-cli env setup"), std::string::npos) << r.err;

    r = sb.Run({"env", "setup"}, "4\n", 20);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string warning = "Warning: " + c.reader_error;
    EXPECT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
    EXPECT_EQ(r.out, std::string(kMenu) + "Enter a number: \n");
    EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: QA\n");
    EXPECT_EQ(sb.Run({"env", "get"}).out, "QA\n");
  }
}

TEST(EnvCommand, SetupInputEnds) {
  Sandbox sb;
  sb.WriteEnvYaml("TESTING");
  ToolResult r = sb.Run({"env", "setup"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: EOF");
  EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: TESTING\n");
}

TEST(EnvCommand, WorksWithoutDeploymentFile) {
  Sandbox sb;  // points at a deployment file that does not exist
  EXPECT_EQ(sb.Run({"env", "set", "TESTING"}).status, 0);
  EXPECT_EQ(sb.Run({"env", "setup"}, "\n").status, 0);
  EXPECT_EQ(sb.Run({"env", "get"}).out, "TESTING\n");
}

// Other settings in env.yaml are kept; whatever they hold, `env set` never
// writes a file that `env get` cannot read (a reader refuses an implicit
// key of more than 1024 characters, and control bytes take four each).
TEST(EnvCommand, SetKeepsOtherSettingsReadable) {
  Sandbox sb;
  std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
  // Written back escaped, each control byte takes four characters.
  std::string long_key(400, '\x01');
  {
    std::ofstream f(EnvFile(sb));
    f << "env: TESTING\n\"" << long_key << "\": 1\nnested:\n  \"" << long_key << "\": [a, b]\n";
  }
  ToolResult r = sb.Run({"env", "set", "QA"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = sb.Run({"env", "get"});
  EXPECT_EQ(r.status, 0) << r.err << sb.ReadFile(EnvFile(sb));
  EXPECT_EQ(r.out, "QA\n");
  std::string text = sb.ReadFile(EnvFile(sb));
  EXPECT_NE(text.find("? \""), std::string::npos) << text;
  EXPECT_EQ(sb.Run({"env", "set", "STAGING1"}).status, 0);
  EXPECT_EQ(sb.Run({"env", "get"}).out, "STAGING1\n");
}

// An alias inside its own anchor makes env.yaml's settings a cycle, and
// nested aliases can repeat a subtree past any memory: such a file is
// refused, not written out, and left as it was.
TEST(EnvCommand, SettingsWhoseAliasesDoNotEnd) {
  const std::string laughs = [] {
    std::string t = "env: TESTING\na0: &a0 [x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 8; ++i) {
      std::string prev = "*a" + std::to_string(i - 1);
      t += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
      for (int k = 1; k < 8; ++k) t += ", " + prev;
      t += "]\n";
    }
    return t;
  }();
  for (const std::string& text : {std::string("env: TESTING\nnested: &x {b: *x}\n"), laughs}) {
    Sandbox sb;
    std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
    {
      std::ofstream f(EnvFile(sb));
      f << text;
    }
    ToolResult r = sb.Run({"env", "set", "QA"}, "", 20);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find("its aliases expand to more than 1048576 nodes or hold themselves"), std::string::npos)
        << r.err;
    EXPECT_EQ(sb.ReadFile(EnvFile(sb)), text);
  }
}

// env.yaml must be a regular file: a FIFO would block the read for ever, a
// device would never end.
TEST(EnvCommand, SettingsFileThatIsNoRegularFile) {
  Sandbox sb;
  std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
  ASSERT_EQ(::mkfifo(EnvFile(sb).c_str(), 0600), 0);
  ToolResult r = sb.Run({"env", "get"}, "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("read " + EnvFile(sb) + ": not a regular file"), std::string::npos) << r.err;

  std::filesystem::remove(EnvFile(sb));
  std::filesystem::create_symlink("/dev/zero", EnvFile(sb));
  r = sb.Run({"env", "get"}, "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;

  std::filesystem::remove(EnvFile(sb));
  {
    std::ofstream f(EnvFile(sb));
    f << "env: TESTING\n# " << std::string(2 << 20, 'x') << "\n";
  }
  r = sb.Run({"env", "get"}, "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("larger than 1048576 bytes"), std::string::npos) << r.err;
}

// The deployment file and the secrets file likewise.
TEST(EnvCommand, DeploymentFileThatIsNoRegularFile) {
  Sandbox sb;
  sb.WriteEnvYaml("TESTING");
  std::string fifo = sb.dir + "/deployment.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  sb.env["TALLOWIN_CLI_DEPLOYMENT"] = fifo;
  ToolResult r = sb.Run({"config", "file", "list"}, "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("read " + fifo + ": not a regular file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tallowin::testing
