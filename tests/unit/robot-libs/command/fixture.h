// A small command tree with every kind of flag, for the parser's tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "robot-libs/command/command.h"

namespace tallowin::command::testing {

// Flags, subcommand links and the shared handler hold the addresses of members of this struct, so
// a Tree has to stay where it was constructed.
struct Tree {
  Command root{"tool", "tool", "The tool."};
  Command robot{"robot", "Call robot command"};
  Command ping{"ping", "Ping robot"};
  Command list{"list [pattern]", "List things", "List things in a table."};
  Command fail{"fail", "Always fails"};
  Command env{"env", "cli env"};
  Command envGet{"get", "get cli env in use"};
  Command envSet{"set", "set cli env in use"};

  bool debug = false;
  std::string robotId, tunnelId, address;
  bool all = true, verbose = false;
  int64_t limit = 0, since = 0;
  int32_t page = 0;
  std::string name;
  double ratio = 0;
  float angle = 0;
  std::vector<std::string> tags;

  std::string ran;  // path of the command whose handler ran
  // Words left after flag parsing, as the handler got them; empty if no recording handler ran.
  std::vector<std::string> args;
  std::ostringstream out, err;

  Tree() {
    root.PersistentFlags().Bool(&debug, "debug", "", false, "debug output");
    robot.PersistentFlags().String(&robotId, "robot-id", "r", "", "Select robot");
    robot.PersistentFlags().String(&tunnelId, "tunnel-id", "t", "", "Select tunnel");
    // Required on robot but checked when ping runs: "robot ping" alone is refused for both address
    // and robot-id.
    robot.MarkPersistentFlagRequired("robot-id");
    ping.Flags().String(&address, "address", "", "", "address to ping");
    ping.MarkFlagRequired("address");
    list.Flags().Bool(&all, "all", "a", true, "include hidden things");
    list.Flags().Bool(&verbose, "verbose", "v", false, "talk more");
    // The member starts at 0, so the 20 seen without --limit comes from this default and not from
    // the initializer.
    list.Flags().Int(&limit, "limit", "l", 20, "print limit num");
    list.Flags().Int(&since, "since", "s", 0, "hours ago");
    list.Flags().String(&name, "name", "n", "S3", "store name");
    list.Flags().Float(&ratio, "ratio", "", 0, "sample ratio");
    list.Flags().Int32(&page, "page", "p", 1, "page to show");
    list.Flags().Float32(&angle, "angle", "", 0, "turn by");
    list.Flags().StringList(&tags, "tags", "T", {"x"}, "tags to match");

    // Returns an empty Error, which means success. A non-empty ran therefore proves that a handler
    // was reached.
    auto record = [this](Command& cmd, const std::vector<std::string>& a) {
      ran = cmd.CommandPath();
      args = a;
      return Error();
    };
    ping.error_handler = record;
    list.error_handler = record;
    envGet.error_handler = record;
    envSet.error_handler = record;
    // Leaves ran untouched, so ran stays empty for this command although its handler does run.
    fail.error_handler = [](Command&, const std::vector<std::string>&) { return Error("boom"); };

    robot.AddCommand(&ping);
    env.AddCommand({&envSet, &envGet});
    root.AddCommand({&robot, &list, &fail, &env});
    root.SetOut(&out);
    root.SetErr(&err);
  }

  // Takes the words after the program name. Nothing is reset between calls, so flag values, ran
  // and stream text carry over into a second Run.
  Error Run(const std::vector<std::string>& a) { return root.Execute(a); }
};

}  // namespace tallowin::command::testing
