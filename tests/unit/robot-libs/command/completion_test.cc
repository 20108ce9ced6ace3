#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "robot-libs/command/command.h"
#include "tests/unit/robot-libs/command/fixture.h"

namespace tallowin::command {
namespace {

using testing::Tree;
using Words = std::vector<std::string>;

const char kAnswerVar[] = "TALLOWIN_COMMAND_TEST_TOOL";

// The completion scripts call the program back. Started with kAnswerVar set,
// this test binary answers as the fixture tool and exits before any test.
const bool kAnswersAsTool = [] {
  const char* v = std::getenv(kAnswerVar);
  if (v == nullptr || std::string(v) != "1") return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Words words;
  std::string word;
  for (char c : all) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.erase(words.begin());
  Tree t;
  t.root.SetOut(nullptr);
  t.root.SetErr(nullptr);
  Error err = t.Run(words);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(err ? 2 : 0);
}();

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/command-completion-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The only file name to offer.
    std::filesystem::create_directory(dir_ + "/files");
    std::ofstream(dir_ + "/files/data.txt") << "x";
    // The script as users get it.
    Tree t;
    ASSERT_FALSE(t.Run({"completion", "bash"}));
    script_ = dir_ + "/tool.bash";
    std::ofstream(script_) << t.out.str();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // COMPREPLY after completing the last of words (the tool's name left out).
  Words Complete(const Words& words) {
    std::string driver = dir_ + "/driver.sh";
    {
      std::ofstream d(driver);
      d << "cd '" << dir_ << "/files' || exit 1\n"
        << "source '" << script_ << "'\n"
        << "COMP_WORDS=('" << SelfPath() << "'";
      for (const std::string& w : words) d << " '" << w << "'";
      d << ")\nCOMP_CWORD=" << words.size() << "\n"
        << "__tool_complete\n"
        << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    }
    setenv(kAnswerVar, "1", 1);
    FILE* p = popen(("bash '" + driver + "'").c_str(), "r");
    unsetenv(kAnswerVar);
    if (p == nullptr) return {"(bash did not start)"};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    Words reply;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) reply.push_back(line);
    }
    return reply;
  }

  std::string dir_, script_;
};

struct Case {
  Words words;
  Words reply;
};

TEST_F(BashCompletion, CompletesCommandsFlagsAndFiles) {
  const std::vector<Case> cases = {
      {{""}, {"completion", "env", "fail", "help", "list", "robot"}},
      {{"ro"}, {"robot"}},
      {{"env", "s"}, {"set"}},
      {{"help", "ro"}, {"robot"}},
      {{"completion", ""}, {"bash", "fish", "powershell", "zsh"}},
      {{"list", "--l"}, {"--limit"}},
      {{"list", "-"},
       {"--all", "-a", "--angle", "--debug", "--help", "-h", "--limit", "-l", "--name", "-n", "--page", "-p", "--ratio",
        "--since", "-s", "--tags", "-T", "--verbose", "-v"}},
      // Flags given already are not offered again, lists are.
      {{"list", "--all", "--tags", "a", "-v", "--"},
       {"--angle", "--debug", "--help", "--limit", "--name", "--page", "--ratio", "--since", "--tags"}},
      // Required flags first, even without a dash.
      {{"robot", "ping", ""}, {"--address", "--robot-id", "-r"}},
      {{"robot", "-r", "R", "ping", "-"}, {"--address"}},
      // Flag values and arguments: file names.
      {{"robot", "ping", "--robot-id", ""}, {"data.txt"}},
      {{"list", "--name", "=", "da"}, {"data.txt"}},
      {{"list", "x", ""}, {"data.txt"}},
      {{"completion", "bash", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& w : c.words) label += "[" + w + "]";
    SCOPED_TRACE(label);
    EXPECT_EQ(Complete(c.words), c.reply);
  }
}

// The callback's own answer: candidates with descriptions, then the
// directive; it exists only while it runs.
TEST(CompletionCallback, AnswersAndDisappears) {
  Tree t;
  ASSERT_FALSE(t.Run({"__complete", "env", ""}));
  EXPECT_EQ(t.out.str(), "get\tget cli env in use\nset\tset cli env in use\n:4\n");
  for (Command* c : t.root.Commands()) EXPECT_NE(c->Name(), "__complete");

  Tree t2;
  ASSERT_FALSE(t2.Run({"__complete", "list", "--ti"}));
  EXPECT_EQ(t2.out.str(), ":4\n");
}

TEST(CompletionCommand, EveryShellHasAScript) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    Tree t;
    ASSERT_FALSE(t.Run({"completion", shell}));
    EXPECT_NE(t.out.str().find(std::string("__complete")), std::string::npos);
    EXPECT_NE(t.out.str().find("tool"), std::string::npos);
  }
  Tree t;
  Error err = t.Run({"completion", "bash", "extra"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "unknown command \"extra\" for \"tool completion bash\"");
}

}  // namespace
}  // namespace tallowin::command
