// robots: every robot connected to the tunnel gateway, with its name, its
// tunnels and the services each tunnel offers.
#include "cli/robots/robots.h"

#include "cli/connect.h"
#include "cmd/groups.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

namespace ops = cli::robots;

ops::ListingOptions options;

Command robotsCmd("robots", "List robots", "List robots");

void ListRobots(Command& cmd, const std::vector<std::string>&) {
  auto tunnel = Must(cli::ConnectTunnel());
  auto api = Must(cli::ConnectApiServer());
  // The replies' arena is left to the end of the process, which follows at
  // once: freeing a large listing's strings one by one costs about as much
  // as writing its text.
  auto* arena = new google::protobuf::Arena(ops::ListingArenaOptions());
  if (Error err = ops::WriteListing(tunnel, api, options, arena, cmd.OutOrStdout())) Fatal(err);
  api.reset();
  tunnel.reset();
}

}  // namespace

void InitRobots(Command* root) {
  robotsCmd.handler = ListRobots;
  robotsCmd.Flags().Bool(&options.simple, "simple", "", false, "not display services and methods");
  robotsCmd.Flags().Bool(&options.print_methods, "print-methods", "", false, "show service methods.");
  root->AddCommand(&robotsCmd);
}

}  // namespace tallowin::cmd
