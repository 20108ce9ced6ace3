// The texts the robots listing writes: peer addresses and times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cli/robots/robots.h"

namespace tallowin::cli::robots {
namespace {

utils::PeerAddress V6(std::initializer_list<int> bytes, const std::string& zone, unsigned port) {
  utils::PeerAddress p;
  std::string ip;
  for (int b : bytes) ip.push_back(static_cast<char>(b));
  p.mutable_address()->mutable_v6()->set_ip(ip);
  p.mutable_address()->mutable_v6()->set_zone(zone);
  p.set_port(port);
  return p;
}

TEST(PeerText, AddressForms) {
  utils::PeerAddress v4;
  v4.mutable_address()->mutable_v4()->set_ip(std::string("\x0a\x00\x00\x07", 4));
  v4.set_port(22);
  utils::PeerAddress odd;
  odd.mutable_address()->mutable_v4()->set_ip(std::string("\x01\x02\x03", 3));
  odd.set_port(1);
  utils::PeerAddress none;
  none.set_port(7);
  struct Case {
    utils::PeerAddress peer;
    const char* text;
  } cases[] = {
      {v4, "10.0.0.7:22"},
      {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "", 443), "[2001:db8::1]:443"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "", 1), "[::1]:1"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", 1), "[::]:1"},
      {V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "eth0", 22), "[fe80::1%eth0]:22"},
      // One zero group is not shortened; of two equal runs the first is.
      {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "", 2), "[2001:db8:0:1:1:1:1:1]:2"},
      {V6({0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xab, 0xcd, 0xef}, "", 2), "[2001::1:0:0:ab:cdef]:2"},
      // IPv4-mapped prints dotted; IPv4-compatible is plain IPv6, not the mixed form.
      {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 2}, "", 9), "192.168.1.2:9"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "", 9), "[::102:304]:9"},
      {odd, "?010203:1"},
      {none, ":7"},
  };
  for (const auto& c : cases) EXPECT_EQ(PeerText(&c.peer), c.text);
  EXPECT_EQ(PeerText(nullptr), ":0");
}

TEST(LocalTimeText, FractionAndZone) {
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  google::protobuf::Timestamp t;
  t.set_seconds(1700000000);
  EXPECT_EQ(LocalTimeText(&t), "2023-11-15 06:13:20 +0800 CST");
  t.set_nanos(120000000);
  EXPECT_EQ(LocalTimeText(&t), "2023-11-15 06:13:20.12 +0800 CST");
  EXPECT_EQ(LocalTimeText(nullptr), "1970-01-01 08:00:00 +0800 CST");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tallowin::cli::robots
