// The root command, `tree`, help and exit statuses through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

// Splits with getline, so the line breaks are dropped and a final one adds no empty entry:
// "a\n\nb\n" gives "a", "" and "b", and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
  for (const auto& l : lines) {
    if (l == want) return true;
  }
  return false;
}

TEST(Root, TreeIsPrintedOnStandardError) {
  Sandbox sb;
  ToolResult r = sb.Run({"tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "   tallowin-cli");
  // HasLine compares whole lines, so this fixes the indent and the bracketed list of subcommands
  // as well as the name.
  EXPECT_TRUE(HasLine(lines, "     env [get set setup]")) << r.err;
  EXPECT_TRUE(HasLine(lines, "     tree")) << r.err;
  EXPECT_TRUE(HasLine(lines, "     help")) << r.err;
  EXPECT_TRUE(HasLine(lines, "     completion [bash fish powershell zsh]")) << r.err;
  // Children are listed sorted by name.
  std::vector<std::string> top;
  for (const auto& l : lines) {
    // Takes lines indented by exactly five spaces, which leaves out the title with its three. For
    // "     env [get set setup]" the next space is at 8, so three characters, "env", are kept;
    // with no further space the count is huge and substr stops at the end of the line.
    if (l.rfind("     ", 0) == 0 && l[5] != ' ') top.push_back(l.substr(5, l.find(' ', 5) - 5));
  }
  // An empty list would also count as sorted; the HasLine checks above are what show that there
  // are children.
  EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
}

TEST(Root, ExitStatusesAndParserMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;  // "" = no check
    std::string err_first_line;
  } cases[] = {
      {{}, 0, "Usage:\n  tallowin-cli [command]", ""},
      {{"env"}, 0, "Available Commands:", ""},
      {{"--help"}, 0, "Use \"tallowin-cli [command] --help\" for more information about a command.", ""},
      {{"env", "set", "-h"}, 0, "set cli env in use", ""},
      {{"nosuch"}, 2, "", "Error: unknown command \"nosuch\" for \"tallowin-cli\""},
      {{"env", "get", "--nosuch"}, 2, "", "Error: unknown flag: --nosuch"},
      // Words a terminal would not show as they are come escaped; an unknown
      // help topic still ends normally, as the parser has it.
      {{"help", "\xff\xfe", "caf\xe9"}, 0, "", "Unknown help topic [\"\\xff\\xfe\" \"caf\\xe9\"]"},
      {{"help", "café"}, 0, "", "Unknown help topic [`café`]"},
      {{"nosuch\x1b[2J"}, 2, "", "Error: unknown command \"nosuch\\x1b[2J\" for \"tallowin-cli\""},
      {{"env", "get", "--no\xffsuch"}, 2, "", "Error: unknown flag: --no\\xffsuch"},
  };
  for (const auto& c : cases) {
    // A sandbox for each case keeps files left by one run from reaching the next.
    Sandbox sb;
    ToolResult r = sb.Run(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.err;
    if (!c.out_has.empty()) {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << name << "\n" << r.out;
    }
    if (!c.err_first_line.empty()) {
      // Only the first line is compared, since a usage hint may follow it. Without a line break
      // find gives npos and the whole text is taken.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err_first_line) << name;
    }
  }
  Sandbox sb;
  ToolResult r = sb.Run({"nosuch"});
  // A parse error points to the help on standard error but must not print the usage text there.
  EXPECT_NE(r.err.find("Run 'tallowin-cli --help' for usage."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tallowin::testing
