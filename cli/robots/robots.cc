#include "cli/robots/robots.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "cli/clients/fleet_clients.h"
#include "cli/clients/robot_api_server_client.h"

namespace tallowin::cli::robots {
namespace {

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

}  // namespace

Result<std::map<std::string, std::string>> RobotNames(const Channel& api) {
  auto infos = clients::NewRobotApiServerClient(api)->GetRobotInfos({}, robot_api_server::GetRobotInfosReq());
  if (!infos) return infos.error();
  std::map<std::string, std::string> names;
  for (const auto& info : infos->robotinfos()) names[info.robotid()] = info.name();
  return names;
}

Result<robot_tunnel::ListRobotsResponse> ListRobots(const Channel& tunnel) {
  return clients::NewRobotServiceClient(tunnel)->ListRobots({}, google::protobuf::Empty());
}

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

}  // namespace tallowin::cli::robots
