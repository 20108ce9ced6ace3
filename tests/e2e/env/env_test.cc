// env get / set / setup through the built binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

const char* kNotConfigured = "config 信息未配置，请输入 tallowin-cli env setup，完成初始化配置";
const char* kWrongEnv = "输入的环境不正确,确保输入的环境为[TESTING, STAGING1, STAGING0, QA]";
const char* kMenu = "选择想要连接的环境：\n\n1. TESTING\n2. STAGING0\n3. STAGING1\n4. QA\n\n";

std::string EnvFile(const Sandbox& sb) { return sb.home + "/.config/tallowin-cli/env.yaml"; }

TEST(EnvCommand, SetCreatesFolderAndFileThenGetPrintsIt) {
  Sandbox sb;
  ToolResult r = sb.Run({"env", "set", "STAGING0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: STAGING0\n");
  struct stat st;
  ASSERT_EQ(::stat((sb.home + "/.config/tallowin-cli").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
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

TEST(EnvCommand, SetErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error_line;
  } cases[] = {
      {{"env", "set", "staging0"}, std::string("Error: ") + kWrongEnv},
      {{"env", "set", "PROD"}, std::string("Error: ") + kWrongEnv},
      {{"env", "set"}, "Error: accepts 1 arg(s), received 0"},
      {{"env", "set", "QA", "TESTING"}, "Error: accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    ToolResult r = sb.Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.error_line);
    EXPECT_NE(r.err.find("Usage:\n  tallowin-cli env set"), std::string::npos) << r.err;
    // Nothing was created: a failed first set must not select an environment.
    EXPECT_FALSE(std::filesystem::exists(EnvFile(sb))) << c.args.back();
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

TEST(EnvCommand, SetupRepairsUnparsableFile) {
  Sandbox sb;
  std::filesystem::create_directories(sb.home + "/.config/tallowin-cli");
  { std::ofstream(EnvFile(sb)) << "env: [unclosed\n"; }
  ToolResult r = sb.Run({"env", "setup"}, "4\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: "), std::string::npos);
  EXPECT_EQ(sb.ReadFile(EnvFile(sb)), "env: QA\n");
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
