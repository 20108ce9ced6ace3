/*
 * Runs argument lists through the command parser and compares flag values, leftover arguments,
 * errors and help text with exact expectations. The table-driven tests build a new Tree for each
 * case, call Run, and then read the outcome from the tree's members and its two captured streams.
 * Success has to leave the error stream empty, while a failure has to leave the output stream
 * empty. The expected help texts mirror the flags and descriptions registered in the fixture, so a
 * change there has to be made here too. The last test builds its own two commands to check how
 * flag usage is rendered.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "robot-libs/command/command.h"
#include "tests/unit/robot-libs/command/fixture.h"

namespace tallowin::command {
namespace {

using testing::Tree;
using Words = std::vector<std::string>;

// The check gets the tree after a successful run, so it can look at any flag variable, the
// recorded path or the arguments.
struct FlagCase {
  const char* label;
  Words args;
  std::function<void(const Tree&)> check;
};

TEST(CommandParser, FlagForms) {
  // Integers accept a base prefix and underscores between digits, so 0x1_0 is 16. A flag given
  // twice keeps its last value, which is why --angle=-3.4028235e38 followed by -Inf ends as minus
  // infinity. Tags are different: they add up.
  const std::vector<FlagCase> cases = {
      {"long with space", {"list", "--limit", "5"}, [](const Tree& t) { EXPECT_EQ(t.limit, 5); }},
      {"long with =", {"list", "--limit=7"}, [](const Tree& t) { EXPECT_EQ(t.limit, 7); }},
      {"short with space", {"list", "-l", "9"}, [](const Tree& t) { EXPECT_EQ(t.limit, 9); }},
      {"short joined", {"list", "-l11"}, [](const Tree& t) { EXPECT_EQ(t.limit, 11); }},
      {"short with =", {"list", "-l=12"}, [](const Tree& t) { EXPECT_EQ(t.limit, 12); }},
      {"int prefixes", {"list", "-l", "0x1_0"}, [](const Tree& t) { EXPECT_EQ(t.limit, 16); }},
      {"negative int", {"list", "--since=-3"}, [](const Tree& t) { EXPECT_EQ(t.since, -3); }},
      {"defaults",
       {"list"},
       [](const Tree& t) {
         // No flag is given, so these values are the registered defaults; the members themselves
         // start as 0, empty and true.
         EXPECT_EQ(t.limit, 20);
         EXPECT_EQ(t.name, "S3");
         EXPECT_TRUE(t.all);
         EXPECT_EQ(t.tags, Words{"x"});
       }},
      {"combined bools",
       {"list", "-va"},
       [](const Tree& t) {
         EXPECT_TRUE(t.verbose);
         EXPECT_TRUE(t.all);
       }},
      {"bools then value",
       {"list", "-vl3"},
       [](const Tree& t) {
         // The letters are read from left to right: v takes no value, so l comes next and takes
         // the rest of the word, 3.
         EXPECT_TRUE(t.verbose);
         EXPECT_EQ(t.limit, 3);
       }},
      {"bool set false", {"list", "--all=false"}, [](const Tree& t) { EXPECT_FALSE(t.all); }},
      {"bool takes no value",
       {"list", "-v", "word"},
       [](const Tree& t) {
         EXPECT_TRUE(t.verbose);
         // A bool never consumes the following word, so "word" remains an argument. A value for it
         // has to be joined with =, as in --all=false.
         EXPECT_EQ(t.args, Words{"word"});
       }},
      {"value may start with a dash", {"list", "--name", "-x"}, [](const Tree& t) { EXPECT_EQ(t.name, "-x"); }},
      {"float", {"list", "--ratio", "0.25"}, [](const Tree& t) { EXPECT_EQ(t.ratio, 0.25); }},
      {"int32 at its ends",
       {"list", "-p", "-2147483648", "--since", "2147483648"},
       [](const Tree& t) {
         EXPECT_EQ(t.page, INT32_MIN);
         // One above INT32_MAX: it fits the 64-bit since, while the 32-bit page refuses the same
         // number in the error cases below.
         EXPECT_EQ(t.since, 2147483648);
       }},
      {"int32 in hex", {"list", "-p0x7fff_ffff"}, [](const Tree& t) { EXPECT_EQ(t.page, INT32_MAX); }},
      // Halfway between 1 and the next float, and a little above: read
      // through a double it would round to 1.
      {"float32 rounded once",
       {"list", "--angle", "1.000000059604644775390626"},
       [](const Tree& t) { EXPECT_EQ(t.angle, 1.00000012f); }},
      {"float32 largest and infinite",
       {"list", "--angle=-3.4028235e38", "--angle", "-Inf"},
       [](const Tree& t) { EXPECT_EQ(t.angle, -HUGE_VALF); }},
      {"float32 largest", {"list", "--angle=3.4028235e38"}, [](const Tree& t) { EXPECT_EQ(t.angle, FLT_MAX); }},
      {"float32 too small is zero", {"list", "--angle=1e-50"}, [](const Tree& t) { EXPECT_EQ(t.angle, 0.0f); }},
      {"list replaces default and accumulates",
       {"list", "--tags", "a,b", "-T", "c"},
       [](const Tree& t) {
         // The first --tags drops the default x and stores a and b; the later -T appends c.
         EXPECT_EQ(t.tags, (Words{"a", "b", "c"}));
       }},
      {"list with quoted field",
       {"list", "--tags=\"a,b\",c"},
       [](const Tree& t) {
         // The value is split as a CSV record, so the comma inside the quotes does not separate
         // fields.
         EXPECT_EQ(t.tags, (Words{"a,b", "c"}));
       }},
      {"arguments between flags",
       {"list", "x", "--limit", "4", "y"},
       [](const Tree& t) {
         EXPECT_EQ(t.limit, 4);
         EXPECT_EQ(t.args, (Words{"x", "y"}));
       }},
      {"double dash ends flags",
       {"list", "a", "--", "-l", "b"},
       [](const Tree& t) {
         // The -l after the double dash is a plain argument, so limit keeps its default. The
         // double dash itself is not passed on.
         EXPECT_EQ(t.limit, 20);
         EXPECT_EQ(t.args, (Words{"a", "-l", "b"}));
       }},
      {"persistent flag before the subcommand",
       {"robot", "-r", "R1", "ping", "--address", "h"},
       [](const Tree& t) {
         // The -r stands before ping, so its value R1 has to be skipped when the subcommand is
         // looked up.
         EXPECT_EQ(t.ran, "tool robot ping");
         EXPECT_EQ(t.robotId, "R1");
         EXPECT_EQ(t.address, "h");
       }},
      {"inherited flags after the subcommand",
       {"--debug", "robot", "ping", "--robot-id=R2", "-t", "T", "--address=h"},
       [](const Tree& t) {
         // debug is defined on root, and robot-id and tunnel-id on robot; ping accepts the last
         // two through its parents.
         EXPECT_TRUE(t.debug);
         EXPECT_EQ(t.robotId, "R2");
         EXPECT_EQ(t.tunnelId, "T");
       }},
      {"nested group",
       {"env", "set", "QA"},
       [](const Tree& t) {
         EXPECT_EQ(t.ran, "tool env set");
         EXPECT_EQ(t.args, Words{"QA"});
       }},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.label);
    Tree t;
    Error err = t.Run(c.args);
    // An Error converts to true when it holds a failure, so EXPECT_FALSE is the check for success.
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(t.err.str(), "");
    c.check(t);
  }
}

// The text is the bare message, without the "Error: " prefix that the report adds.
struct ErrorCase {
  Words args;
  const char* error;
};

// Errors returned to the parser: reported as "Error: ..." and the usage text
// of the command on the error stream, then returned.
TEST(CommandParser, ErrorsAreReportedWithUsage) {
  // Shorthand errors quote what is left of the group: in -vxy the v is consumed first, so the
  // message names 'x' in -xy. The integer cases sit one step outside their types:
  // 9223372036854775808 is INT64_MAX + 1, 2147483648 is INT32_MAX + 1, and -0x80000001 is
  // INT32_MIN - 1. Missing required flags are listed together in one message.
  const std::vector<ErrorCase> cases = {
      {{"list", "--bogus"}, "unknown flag: --bogus"},
      {{"list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"list", "-vxy"}, "unknown shorthand flag: 'x' in -xy"},
      {{"list", "-l", "abc"},
       "invalid argument \"abc\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"list", "-l", "9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"-l, --limit\" flag: strconv.ParseInt: "
       "parsing \"9223372036854775808\": value out of range"},
      {{"list", "-p", "2147483648"},
       "invalid argument \"2147483648\" for \"-p, --page\" flag: strconv.ParseInt: parsing \"2147483648\": "
       "value out of range"},
      {{"list", "--page=-0x80000001"},
       "invalid argument \"-0x80000001\" for \"-p, --page\" flag: strconv.ParseInt: parsing \"-0x80000001\": "
       "value out of range"},
      {{"list", "-p", "1.0"},
       "invalid argument \"1.0\" for \"-p, --page\" flag: strconv.ParseInt: parsing \"1.0\": invalid syntax"},
      {{"list", "--angle", "3.5e38"},
       "invalid argument \"3.5e38\" for \"--angle\" flag: strconv.ParseFloat: parsing \"3.5e38\": "
       "value out of range"},
      {{"list", "--angle", "-1e39"},
       "invalid argument \"-1e39\" for \"--angle\" flag: strconv.ParseFloat: parsing \"-1e39\": "
       "value out of range"},
      {{"list", "--angle", "0x1p"},
       "invalid argument \"0x1p\" for \"--angle\" flag: strconv.ParseFloat: parsing \"0x1p\": invalid syntax"},
      {{"list", "--ratio", "1.5x"},
       "invalid argument \"1.5x\" for \"--ratio\" flag: strconv.ParseFloat: parsing \"1.5x\": "
       "invalid syntax"},
      {{"list", "--all=maybe"},
       "invalid argument \"maybe\" for \"-a, --all\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"list", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-T, --tags\" flag: parse error on line 1, column 2: "
       "bare \" in non-quoted-field"},
      {{"list", "--limit"}, "flag needs an argument: --limit"},
      {{"list", "-l"}, "flag needs an argument: 'l' in -l"},
      {{"list", "---x"}, "bad flag syntax: ---x"},
      {{"robot", "ping"}, "required flag(s) \"address\", \"robot-id\" not set"},
      {{"robot", "ping", "-r", "R"}, "required flag(s) \"address\" not set"},
      {{"fail"}, "boom"},
  };
  for (const ErrorCase& c : cases) {
    // Picks the second word, or the first if there is just one: for {"fail"} the index is 1 % 1 =
    // 0. An empty args list would divide by zero, so each case needs at least one word.
    SCOPED_TRACE(c.args[1 % c.args.size()]);
    Tree t;
    Error err = t.Run(c.args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    // Parse errors stop before the handler; the fail command does reach its handler, but that one
    // does not record.
    EXPECT_EQ(t.ran, "");
    EXPECT_EQ(t.out.str(), "");
    std::string expected = std::string("Error: ") + c.error + "\nUsage:\n";
    // Compares just the start of the report, because the usage text that follows differs from
    // command to command.
    EXPECT_EQ(t.err.str().substr(0, expected.size()), expected);
  }

  // The whole report of a failing handler.
  Tree t;
  ASSERT_TRUE(t.Run({"fail"}));
  // The fixture never registers -h, so the parser adds it, with the command's name in the text.
  // The root's persistent --debug appears under "Global Flags" because fail inherits it.
  EXPECT_EQ(t.err.str(),
            "Error: boom\n"
            "Usage:\n"
            "  tool fail [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for fail\n"
            "\n"
            "Global Flags:\n"
            "      --debug   debug output\n"
            "\n");
}

// An unknown word at the root is an error with a one-line hint in place of the usage text. Below
// the root it is not: "robot unknown" prints robot's help and succeeds, as the Help test shows.
TEST(CommandParser, UnknownCommand) {
  Tree t;
  Error err = t.Run({"nope", "--debug"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "unknown command \"nope\" for \"tool\"");
  EXPECT_EQ(t.err.str(),
            "Error: unknown command \"nope\" for \"tool\"\n"
            "Run 'tool --help' for usage.\n");
  EXPECT_EQ(t.out.str(), "");
}

// Commands are sorted by name, not by the order in which they were added. The completion and help
// entries come from the parser; the fixture adds neither.
const char kRootHelp[] =
    "The tool.\n"
    "\n"
    "Usage:\n"
    "  tool [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  env         cli env\n"
    "  fail        Always fails\n"
    "  help        Help about any command\n"
    "  list        List things\n"
    "  robot       Call robot command\n"
    "\n"
    "Flags:\n"
    "      --debug   debug output\n"
    "  -h, --help    help for tool\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";

// The name column has a minimum width: ping is padded to 12 characters, as in the root help,
// although no longer name stands beside it. Persistent flags of robot itself are listed as its own
// flags, and only the root's are global.
const char kRobotHelp[] =
    "Call robot command\n"
    "\n"
    "Usage:\n"
    "  tool robot [command]\n"
    "\n"
    "Available Commands:\n"
    "  ping        Ping robot\n"
    "\n"
    "Flags:\n"
    "  -h, --help               help for robot\n"
    "  -r, --robot-id string    Select robot\n"
    "  -t, --tunnel-id string   Select tunnel\n"
    "\n"
    "Global Flags:\n"
    "      --debug   debug output\n"
    "\n"
    "Use \"tool robot [command] --help\" for more information about a command.\n";

// Shows the long description, where the root help shows the short one. Defaults equal to the zero
// value are left out, so --since and --ratio have none. The type names follow the flag kind: the
// 64-bit limit is "int", page is "int32", and the double ratio is "float".
const char kListHelp[] =
    "List things in a table.\n"
    "\n"
    "Usage:\n"
    "  tool list [pattern] [flags]\n"
    "\n"
    "Flags:\n"
    "  -a, --all             include hidden things (default true)\n"
    "      --angle float32   turn by\n"
    "  -h, --help            help for list\n"
    "  -l, --limit int       print limit num (default 20)\n"
    "  -n, --name string     store name (default \"S3\")\n"
    "  -p, --page int32      page to show (default 1)\n"
    "      --ratio float     sample ratio\n"
    "  -s, --since int       hours ago\n"
    "  -T, --tags strings    tags to match (default [x])\n"
    "  -v, --verbose         talk more\n"
    "\n"
    "Global Flags:\n"
    "      --debug   debug output\n";

struct HelpCase {
  Words args;
  const char* out;
};

// Help goes to standard output and ends without error; the handler and
// required flags are not looked at.
TEST(CommandParser, Help) {
  const std::vector<HelpCase> cases = {
      {{}, kRootHelp},
      {{"--help"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"robot"}, kRobotHelp},  // a group without subcommand
      {{"robot", "-h"}, kRobotHelp},
      {{"robot", "unknown"}, kRobotHelp},
      {{"list", "-h"}, kListHelp},
      {{"list", "--limit", "3", "--help"}, kListHelp},
      {{"help", "list"}, kListHelp},
  };
  for (const HelpCase& c : cases) {
    // back() on an empty vector is undefined, and the first case has no words.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    Tree t;
    Error err = t.Run(c.args);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(t.out.str(), c.out);
    EXPECT_EQ(t.err.str(), "");
    EXPECT_EQ(t.ran, "");
  }

  Tree t;
  // An unknown help topic still returns success, although its message and the usage go to the
  // error stream.
  EXPECT_FALSE(t.Run({"help", "nope"}));
  EXPECT_EQ(t.out.str(), "");
  std::string err = t.err.str();
  EXPECT_EQ(err.substr(0, err.find('\n')), "Unknown help topic [`nope`]");
  // Skips the 11 characters of "The tool." and its two newlines, so the expected text starts at
  // "Usage:". The description is not repeated for an unknown topic.
  EXPECT_EQ(err.substr(err.find('\n') + 1), std::string(kRootHelp).substr(11));
}

TEST(CommandParser, FlagUsageDetails) {
  Command root("tool", "tool");
  Command leaf("leaf", "leaf");
  std::string path;
  double f;
  float f32, tiny;
  std::vector<std::string> list;
  // The word in backquotes replaces the type name in the flag column and loses its quotes in the
  // text. The part after the newline is indented to the description column.
  leaf.Flags().String(&path, "file", "f", "", "read `path` and\nthen more");
  leaf.Flags().Float(&f, "scale", "", 1e6, "scale");
  // Shown in the shortest digits of the 32-bit value, not of its double.
  leaf.Flags().Float32(&f32, "step", "", 0.1f, "step");
  // Small and large values switch to exponent form with at least two exponent digits: 1e-07 here
  // and 1e+06 for scale, while 0.1 stays plain.
  leaf.Flags().Float32(&tiny, "tiny", "", 1e-7f, "tiny");
  // The default is printed as a CSV record: " c" is quoted for its leading space, while the inner
  // space of "a b" needs no quotes.
  leaf.Flags().StringList(&list, "ids", "", {"a b", " c"}, "ids");
  leaf.handler = [](Command&, const std::vector<std::string>&) {};
  root.AddCommand(&leaf);
  // Rendered from the definitions alone; no arguments are parsed in this test.
  EXPECT_EQ(leaf.UsageString(),
            "Usage:\n"
            "  tool leaf [flags]\n"
            "\n"
            "Flags:\n"
            "  -f, --file path      read path and\n"
            "                       then more\n"
            "  -h, --help           help for leaf\n"
            "      --ids strings    ids (default [a b,\" c\"])\n"
            "      --scale float    scale (default 1e+06)\n"
            "      --step float32   step (default 0.1)\n"
            "      --tiny float32   tiny (default 1e-07)\n");
}

}  // namespace
}  // namespace tallowin::command
