/*
 * Turns a peer's raw address bytes and port into host:port text. HostPort checks the peer and the
 * port, picks the address family and has IpText turn the bytes into text; the first failure ends
 * the work and is returned as an error.
 */
#include "robot-libs/protobuf/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tallowin {
namespace {

Result<std::string> IpText(const std::string& ip) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ip.size() == 4) {
    inet_ntop(AF_INET, ip.data(), buf, sizeof buf);
    return std::string(buf);
  }
  if (ip.size() == 16) {
    // An IPv4-mapped address is written as the IPv4 address it maps.
    static const char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
    if (std::memcmp(ip.data(), kMapped, 12) == 0) {
      inet_ntop(AF_INET, ip.data() + 12, buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
    }
    return std::string(buf);
  }
  return Errorf("invalid IP address (got %zu bytes)", ip.size());
}

}  // namespace

Result<std::string> HostPort(const utils::PeerAddress* peer) {
  if (peer == nullptr) return Error("peer address is nil");
  if (peer->port() > 65535) return Errorf("invalid port %u", peer->port());
  const utils::Address& a = peer->address();
  std::string host;
  switch (a.address_case()) {
    case utils::Address::kV4: {
      auto ip = IpText(a.v4().ip());
      if (!ip.ok()) return ip.error();
      host = *ip;
      break;
    }
    case utils::Address::kV6: {
      auto ip = IpText(a.v6().ip());
      if (!ip.ok()) return ip.error();
      host = *ip;
      if (!a.v6().zone().empty()) host += "%" + a.v6().zone();
      break;
    }
    default: return Error("peer address has no IP address");
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(peer->port());
}

}  // namespace tallowin
