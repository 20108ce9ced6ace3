// robots: every robot connected to the tunnel gateway, with its name, its
// tunnels and the services each tunnel offers.
#include "cli/robots/robots.h"

#include <map>
#include <ostream>

#include "cli/connect.h"
#include "cmd/groups.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

namespace ops = cli::robots;

bool simple = false;
bool printMethods = false;

Command robotsCmd("robots", "List robots", "List robots");

std::string Shorten(const std::string& name, const std::string& service) {
  if (service.empty()) return name;
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = name.find(service, pos)) != std::string::npos; pos = hit + service.size()) {
    out.append(name, pos, hit - pos);
  }
  return out + name.substr(pos);
}

void ListRobots(Command& cmd, const std::vector<std::string>&) {
  auto tunnel = Must(cli::ConnectTunnel());
  auto api = Must(cli::ConnectApiServer());
  auto names = Must(ops::RobotNames(api));
  auto listing = Must(ops::ListRobots(tunnel));

  std::string out;
  auto flush = [&out, &cmd] {
    cmd.OutOrStdout() << out << std::flush;
    out.clear();
  };
  for (const auto& robot : listing.robots()) {
    auto id = ToUUID(robot.has_id() ? &robot.id() : nullptr);
    if (!id) {
      flush();
      Fatal(id.error());
    }
    std::string idText = id->String();
    auto name = names.find(idText);
    out += "Robot[" + (name == names.end() ? std::string() : name->second) + "][" + idText + "]:\n";
    if (simple) continue;
    for (const auto& t : robot.tunnels()) {
      std::string peer = ops::PeerText(t.has_peer() ? &t.peer() : nullptr);
      auto tid = ToUUID(t.has_id() ? &t.id() : nullptr);
      if (!tid) {
        flush();
        Fatal(tid.error());
      }
      out += "\tTunnel[" + tid->String() + "] " + peer +
             " [Create: " + ops::LocalTimeText(t.has_createat() ? &t.createat() : nullptr) + " R@" +
             ops::LocalTimeText(t.has_lastrecv() ? &t.lastrecv() : nullptr) + ",W@" +
             ops::LocalTimeText(t.has_lastsend() ? &t.lastsend() : nullptr) + "]:\n";
      for (const auto& s : t.services()) {
        out += "\t\tService " + s.name() + " (Ver=" + s.version() + "):\n";
        if (!printMethods) continue;
        for (const auto& m : s.methods()) {
          out += "\t\t\t" + Shorten(m.name(), s.name()) + "(" + m.input() + ") " + m.output() + "\n";
        }
        for (const auto& st : s.streams()) {
          out += "\t\t\t" + Shorten(st.name(), s.name()) + "(" + st.input() + (st.clientstreams() ? "[S]" : "") + ") " +
                 st.output() + (st.serverstreams() ? "[S]" : "") + "\n";
        }
        out += "\n";
      }
    }
    if (out.size() > (1 << 16)) flush();
  }
  flush();
  api.reset();
  tunnel.reset();
}

}  // namespace

void InitRobots(Command* root) {
  robotsCmd.handler = ListRobots;
  robotsCmd.Flags().Bool(&simple, "simple", "", false, "not display services and methods");
  robotsCmd.Flags().Bool(&printMethods, "print-methods", "", false, "show service methods.");
  root->AddCommand(&robotsCmd);
}

}  // namespace tallowin::cmd
