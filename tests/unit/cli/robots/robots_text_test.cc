// The texts the robots listing writes: peer addresses and times.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/robots/robots.h"

namespace tallowin::cli::robots {
namespace {

std::string PeerText(const utils::PeerAddress* peer) {
  std::string s = "x";  // appends after what is there
  AppendPeer(&s, peer);
  return s.substr(1);
}

std::string LocalTimeText(LocalTimeFormat& f, const google::protobuf::Timestamp* t) {
  std::string s = "x";
  f.Append(&s, t);
  return s.substr(1);
}

void SetZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// The C library's own text of the time, as the listing has always written it.
std::string ReferenceText(int64_t seconds, int32_t nanos) {
  time_t secs = static_cast<time_t>(seconds);
  struct tm tm;
  localtime_r(&secs, &tm);
  char date[64], zone[64], frac[16] = "";
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  strftime(zone, sizeof zone, "%z %Z", &tm);
  if (nanos > 0) {
    std::snprintf(frac, sizeof frac, ".%09d", nanos);
    for (char* e = frac + std::strlen(frac) - 1; *e == '0'; --e) *e = '\0';
  }
  return std::string(date) + frac + " " + zone;
}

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
  SetZone("CST-8");
  LocalTimeFormat f;
  google::protobuf::Timestamp t;
  t.set_seconds(1700000000);
  EXPECT_EQ(LocalTimeText(f, &t), "2023-11-15 06:13:20 +0800 CST");
  t.set_nanos(120000000);
  EXPECT_EQ(LocalTimeText(f, &t), "2023-11-15 06:13:20.12 +0800 CST");
  EXPECT_EQ(LocalTimeText(f, nullptr), "1970-01-01 08:00:00 +0800 CST");
  ::unsetenv("TZ");
  ::tzset();
}

// The same text as the C library's over zones with daylight saving, odd
// offsets and historic changes, with one formatter kept across zone changes
// as a listing keeps it: years of three, four and five digits, negative
// times, every length of fraction and fractions out of range.
TEST(LocalTimeText, AgreesWithTheCLibrary) {
  const int64_t seconds[] = {
      0,          -1,         1,           951782400,    1679792399,   1679792400,   1698541199,
      1698541200, 1700000000, -2208988800, -30610224000, -62135596800, 253402300799, 253402300800,
      4102444800, 1711846800, 1730595600};
  const int32_t nanos[] = {0, 1, 10, 500000000, 999999999, 120000, -5, 1000000000, 2147483647};
  LocalTimeFormat f;
  for (const char* tz : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata", "CST-8",
                         "Europe/Amsterdam"}) {
    SetZone(tz);
    for (int64_t s : seconds) {
      for (int32_t n : nanos) {
        google::protobuf::Timestamp t;
        t.set_seconds(s);
        t.set_nanos(n);
        EXPECT_EQ(LocalTimeText(f, &t), ReferenceText(s, n)) << tz << " " << s << " " << n;
      }
    }
    // A day's worth around a change, hour by hour and across it.
    for (int64_t s = 1711846800 - 86400; s < 1711846800 + 86400; s += 1799) {
      google::protobuf::Timestamp t;
      t.set_seconds(s);
      EXPECT_EQ(LocalTimeText(f, &t), ReferenceText(s, 0)) << tz << " " << s;
    }
  }
  ::unsetenv("TZ");
  ::tzset();
}

// Beyond the C library's calendar (a year that does not fit an int) the time
// is written in UTC instead of from an unfilled breakdown.
TEST(LocalTimeText, FarOutTimesInUtc) {
  SetZone("Europe/Berlin");
  LocalTimeFormat f;
  google::protobuf::Timestamp t;
  t.set_seconds(INT64_MAX);
  EXPECT_EQ(LocalTimeText(f, &t), "292277026596-12-04 15:30:07 +0000 UTC");
  t.set_seconds(INT64_MIN);
  t.set_nanos(5);
  EXPECT_EQ(LocalTimeText(f, &t), "-292277022657-01-27 08:29:52.000000005 +0000 UTC");
  t.set_seconds(1700000000);
  t.set_nanos(0);
  EXPECT_EQ(LocalTimeText(f, &t), "2023-11-14 23:13:20 +0100 CET");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tallowin::cli::robots
