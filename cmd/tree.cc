// tree: prints the whole command tree on standard error.
#include <string>
#include <vector>

#include "cmd/groups.h"
#include "robot-libs/algorithm/algorithm.h"

namespace tallowin::cmd {
namespace {

Command treeCmd("tree", "tree", "tree");

// The parts joined by single spaces, as the tree's lines are built.
std::string joinWords(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? " " : "") + parts[i];
  return out;
}

bool hasNoSubcommands(Command* c) { return !c->HasSubCommands(); }

// One line per command, children two spaces deeper than their parent; a
// command whose children are all leaves is one line listing them.
void printCommandTree(Command* c, const std::string& prefix) {
  const std::string sep = " ";
  if (!c->HasSubCommands()) {
    c->PrintErrLn(joinWords({prefix, sep, c->Name()}));
    return;
  }
  std::vector<Command*> children = c->Commands();
  if (All(children, hasNoSubcommands)) {
    std::vector<std::string> names = Map(children, [](Command* child) { return child->Name(); });
    c->PrintErrLn(joinWords({prefix, sep, c->Name()}) + " [" + joinWords(names) + "]");
    return;
  }
  c->PrintErrLn(joinWords({prefix, sep, c->Name()}));
  for (Command* child : children) printCommandTree(child, prefix + "  ");
}

}  // namespace

void InitTree(Command* root) {
  treeCmd.run = [](Command& cmd, const std::vector<std::string>&) {
    printCommandTree(cmd.Root(), "");
  };
  root->AddCommand(&treeCmd);
}

}  // namespace tallowin::cmd
