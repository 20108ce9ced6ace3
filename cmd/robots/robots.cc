#include "cmd/robots/robots.h"

#include <time.h>

#include <cstdio>
#include <map>

#include "cli/clients/fleet_clients.h"
#include "cli/clients/robot_api_server_client.h"
#include "cli/connect.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

using command::Command;

bool simple = false;
bool printMethods = false;

Command robotsCmd("robots", "List robots", "List robots");

std::string IpText(const std::string& ip) {
  const auto* b = reinterpret_cast<const unsigned char*>(ip.data());
  char buf[64];
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.empty()) return "";
  if (ip.size() == 4 || (ip.size() == 16 && std::equal(kMapped, kMapped + 12, b))) {
    const unsigned char* v4 = b + ip.size() - 4;
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
    return buf;
  }
  if (ip.size() != 16) {
    std::string text = "?";
    for (unsigned char c : ip) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      text += buf;
    }
    return text;
  }
  // RFC 5952: the longest run of two or more zero groups (the first of equal
  // runs) becomes "::"; groups in lower-case hexadecimal without leading zeros.
  unsigned groups[8];
  for (int i = 0; i < 8; i++) groups[i] = (b[2 * i] << 8) | b[2 * i + 1];
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) j++;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string text;
  for (int i = 0; i < 8; i++) {
    if (i == best) {
      text += "::";
      i += best_len - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ":";
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    text += buf;
  }
  return text;
}

std::string Shorten(const std::string& name, const std::string& service) {
  if (service.empty()) return name;
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = name.find(service, pos)) != std::string::npos; pos = hit + service.size()) {
    out.append(name, pos, hit - pos);
  }
  return out + name.substr(pos);
}

void listRobots(Command& cmd, const std::vector<std::string>&) {
  auto tunnel = Must(cli::ConnectTunnel());
  auto api = Must(cli::ConnectApiServer());
  auto infos = Must(Result<robot_api_server::GetRobotInfosResp>(
      clients::NewRobotApiServerClient(api)->GetRobotInfos({}, robot_api_server::GetRobotInfosReq())));
  std::map<std::string, std::string> names;
  for (const auto& info : infos.robotinfos()) names[info.robotid()] = info.name();
  auto listing = Must(Result<robot_tunnel::ListRobotsResponse>(
      clients::NewRobotServiceClient(tunnel)->ListRobots({}, google::protobuf::Empty())));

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
      std::string peer = PeerText(t.has_peer() ? &t.peer() : nullptr);
      auto tid = ToUUID(t.has_id() ? &t.id() : nullptr);
      if (!tid) {
        flush();
        Fatal(tid.error());
      }
      out += "\tTunnel[" + tid->String() + "] " + peer + " [Create: " +
             LocalTimeText(t.has_createat() ? &t.createat() : nullptr) +
             " R@" + LocalTimeText(t.has_lastrecv() ? &t.lastrecv() : nullptr) +
             ",W@" + LocalTimeText(t.has_lastsend() ? &t.lastsend() : nullptr) + "]:\n";
      for (const auto& s : t.services()) {
        out += "\t\tService " + s.name() + " (Ver=" + s.version() + "):\n";
        if (!printMethods) continue;
        for (const auto& m : s.methods()) {
          out += "\t\t\t" + Shorten(m.name(), s.name()) + "(" + m.input() + ") " + m.output() + "\n";
        }
        for (const auto& st : s.streams()) {
          out += "\t\t\t" + Shorten(st.name(), s.name()) + "(" + st.input() + (st.clientstreams() ? "[S]" : "") +
                 ") " + st.output() + (st.serverstreams() ? "[S]" : "") + "\n";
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

std::string PeerText(const utils::PeerAddress* peer) {
  if (peer == nullptr) return ":0";
  std::string host;
  const utils::Address& a = peer->address();
  if (a.has_v4()) {
    host = IpText(a.v4().ip());
  } else if (a.has_v6()) {
    host = IpText(a.v6().ip());
    if (!a.v6().zone().empty()) host += "%" + a.v6().zone();
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(peer->port());
}

std::string LocalTimeText(const google::protobuf::Timestamp* t) {
  time_t secs = t == nullptr ? 0 : static_cast<time_t>(t->seconds());
  int32_t nanos = t == nullptr ? 0 : t->nanos();
  struct tm tm;
  localtime_r(&secs, &tm);
  char date[64], zone[64];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  strftime(zone, sizeof zone, "%z %Z", &tm);
  std::string text = date;
  if (nanos > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", nanos);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text + " " + zone;
}

void InitRobots(Command* root) {
  robotsCmd.run = listRobots;
  robotsCmd.Flags().BoolVarP(&simple, "simple", "", false, "not display services and methods");
  robotsCmd.Flags().BoolVarP(&printMethods, "print-methods", "", false, "show service methods.");
  root->AddCommand(&robotsCmd);
}

}  // namespace tallowin::cmd
