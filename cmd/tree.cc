// tree: prints the whole command tree on standard error.
#include <string>
#include <vector>

#include "cmd/groups.h"
#include "robot-libs/algorithm/algorithm.h"

namespace tallowin::cmd {
namespace {

Command treeCmd("tree", "tree", "tree");

// The parts joined by single spaces, as the tree's lines are built.
std::string JoinWords(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? " " : "") + parts[i];
  return out;
}

bool HasNoSubcommands(Command* c) { return !c->HasSubCommands(); }

// One line per command, children two spaces deeper than their parent; a
// command whose children are all leaves is one line listing them.
void printCommandTree(Command* c, const std::string& prefix) {
  const std::string sep = " ";
  if (!c->HasSubCommands()) {
    c->PrintErrLn(JoinWords({prefix, sep, c->Name()}));
    return;
  }
  std::vector<Command*> children = c->Commands();
  if (All(children, HasNoSubcommands)) {
    std::vector<std::string> names = Map(children, [](Command* child) { return child->Name(); });
    c->PrintErrLn(JoinWords({prefix, sep, c->Name()}) + " [" + JoinWords(names) + "]");
    return;
  }
  c->PrintErrLn(JoinWords({prefix, sep, c->Name()}));
  for (Command* child : children) printCommandTree(child, prefix + "  ");
}

}  // namespace

void InitTree(Command* root) {
  treeCmd.handler = [](Command& cmd, const std::vector<std::string>&) { printCommandTree(cmd.Root(), ""); };
  root->AddCommand(&treeCmd);
}

}  // namespace tallowin::cmd
