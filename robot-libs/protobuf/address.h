// Network addresses carried in messages.
#pragma once

#include <string>

#include "robot-libs/utils/error.h"
#include "utils/address.pb.h"

namespace tallowin {

// The host-and-port text of a peer ("10.0.0.7:22", "[fe80::1%eth0]:22").
// The address bytes must be 4 (IPv4) or 16 (IPv6) long and the port at
// most 65535; anything else, an absent peer or a peer without an address is
// an error.
Result<std::string> HostPort(const utils::PeerAddress* peer);

}  // namespace tallowin
