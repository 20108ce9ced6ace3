/*
 * Builds a small command tree by hand, runs its tree command and compares the exact text. Children
 * are sorted by name whatever the order they were added in. A command whose children are all
 * leaves is written on one line with them in brackets, while robot, which also holds the group
 * shell, gets a line for each child.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/groups.h"
#include "robot-libs/command/command.h"

namespace tallowin::cmd {
namespace {

TEST(TreeCommand, PrintsTheWholeTreeOnStandardError) {
  auto leaf = [](const char* use) {
    auto* c = new Command(use, use);
    c->handler = [](Command&, const std::vector<std::string>&) {};
    return c;
  };
  Command root("tallowin-cli", "tallowin-cli", "tallowin-cli");
  Command auth("auth", "auth"), env("env", "env"), robot("robot", "robot"), shell("shell", "shell");
  std::vector<std::unique_ptr<Command>> leaves;
  for (const char* n :
       {"whoami", "password", "oauth", "setup", "set", "get", "ping", "get-robot-info", "list", "attach"}) {
    leaves.emplace_back(leaf(n));
  }
  // Lends a pointer to a command that the vector keeps owning, or null for a name not in the list
  // above.
  auto find = [&](const std::string& n) {
    for (auto& l : leaves) {
      if (l->Name() == n) return l.get();
    }
    return static_cast<Command*>(nullptr);
  };
  auth.AddCommand({find("whoami"), find("password"), find("oauth")});
  env.AddCommand({find("setup"), find("set"), find("get")});
  shell.AddCommand({find("list"), find("attach")});
  robot.AddCommand({&shell, find("ping"), find("get-robot-info")});
  InitTree(&root);
  root.AddCommand({&auth, &robot, &env});

  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  // The extra words are accepted and ignored. The expected text also has completion and help,
  // which nothing here adds by hand.
  ASSERT_FALSE(root.Execute({"tree", "ignored", "words"}));
  EXPECT_EQ(err.str(),
            "   tallowin-cli\n"
            "     auth [oauth password whoami]\n"
            "     completion [bash fish powershell zsh]\n"
            "     env [get set setup]\n"
            "     help\n"
            "     robot\n"
            "       get-robot-info\n"
            "       ping\n"
            "       shell [attach list]\n"
            "     tree\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tallowin::cmd
