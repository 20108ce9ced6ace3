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
void printCommandTree(Command* c, const std::string& prefix, std::string& out) {
  const std::string sep = " ";
  if (!c->HasSubCommands()) {
    out += JoinWords({prefix, sep, c->Name()}) + "\n";
    return;
  }
  std::vector<Command*> children = c->Commands();
  if (All(children, HasNoSubcommands)) {
    std::vector<std::string> names = Map(children, [](Command* child) { return child->Name(); });
    out += JoinWords({prefix, sep, c->Name()}) + " [" + JoinWords(names) + "]\n";
    return;
  }
  out += JoinWords({prefix, sep, c->Name()}) + "\n";
  for (Command* child : children) printCommandTree(child, prefix + "  ", out);
}

}  // namespace

void InitTree(Command* root) {
  treeCmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    // The whole tree in one write: standard error is unbuffered.
    std::string text;
    printCommandTree(cmd.Root(), "", text);
    cmd.ErrOrStderr() << text;
  };
  root->AddCommand(&treeCmd);
}

}  // namespace tallowin::cmd
