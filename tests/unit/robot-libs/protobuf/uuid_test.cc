#include "robot-libs/protobuf/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "robot-libs/protobuf/address.h"

namespace tallowin {
namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ToUUID, Cases) {
  struct Case {
    const char* name;
    bool absent;
    std::string raw;
    std::string want_text;  // empty when an error is expected
    std::string want_error;
  };
  const Case cases[] = {
      {"absent", true, "", "", "pbUuid is nil"},
      {"empty", false, "", "", "invalid UUID (got 0 bytes)"},
      {"17 bytes", false, std::string(17, '\x01'), "", "invalid UUID (got 17 bytes)"},
      {"15 bytes", false, std::string(15, '\x01'), "", "invalid UUID (got 15 bytes)"},
      {"nil", false, std::string(16, '\0'), "00000000-0000-0000-0000-000000000000", ""},
      {"bytes in text order", false,
       Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}),
       "00112233-4455-6677-8899-aabbccddeeff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    utils::UUID m;
    m.set_uuid(c.raw);
    Result<UUID> got = ToUUID(c.absent ? nullptr : &m);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->String(), c.want_text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

TEST(FromUUID, CopiesTheBytesAndRoundTrips) {
  UUID u = *UUID::Parse("00112233-4455-6677-8899-aabbccddeeff");
  utils::UUID m = FromUUID(u);
  EXPECT_EQ(m.uuid(),
            Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  u = UUID::New();  // the message keeps its own copy
  EXPECT_EQ(ToUUID(&m)->String(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(*ToUUID(&m), *UUID::Parse("00112233-4455-6677-8899-aabbccddeeff"));
}

TEST(UUIDText, ParseIsStrict) {
  EXPECT_EQ(UUID::Parse("00112233-4455-6677-8899-AABBCCDDEEFF")->String(), "00112233-4455-6677-8899-aabbccddeeff");
  const char* bad[] = {
      "",
      "00112233445566778899aabbccddeeff",        // no hyphens
      "{00112233-4455-6677-8899-aabbccddeeff}",  // braces
      "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
      "00112233-4455-6677-8899-aabbccddeef",    // short
      "00112233-4455-6677-8899-aabbccddeeff0",  // long
      "0011223-34455-6677-8899-aabbccddeeff",   // hyphen misplaced
      "0011223g-4455-6677-8899-aabbccddeeff",   // not hex
      "00112233-4455-6677-8899-aabbccddee\xff\xff",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Result<UUID> r = UUID::Parse(text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find("invalid UUID \""), std::string::npos) << r.error().message();
  }
  // Bytes that are not printable are escaped in the message.
  EXPECT_NE(UUID::Parse("00112233-4455-6677-8899-aabbccddee\xff\xff").error().message().find("\\xff\\xff"),
            std::string::npos);
}

TEST(UUIDText, RandomIsVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    UUID u = UUID::New();
    std::string s = u.String();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    EXPECT_EQ(UUID::Parse(s)->String(), s);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_TRUE(UUID().IsNil());
}

TEST(HostPort, Cases) {
  auto peer = [](const std::string& ip, bool v6, const std::string& zone, uint32_t port) {
    utils::PeerAddress p;
    if (v6) {
      p.mutable_address()->mutable_v6()->set_ip(ip);
      p.mutable_address()->mutable_v6()->set_zone(zone);
    } else {
      p.mutable_address()->mutable_v4()->set_ip(ip);
    }
    p.set_port(port);
    return p;
  };
  std::string v6(16, '\0');
  v6[0] = '\xfe';
  v6[1] = '\x80';
  v6[15] = 1;
  std::string mapped(16, '\0');
  mapped[10] = mapped[11] = '\xff';
  mapped[12] = 10, mapped[15] = 7;
  struct Case {
    const char* name;
    utils::PeerAddress p;
    const char* want;
    const char* want_error;
  };
  const Case cases[] = {
      {"v4", peer(Bytes({10, 0, 0, 7}), false, "", 22), "10.0.0.7:22", nullptr},
      {"v6 with zone", peer(v6, true, "eth0", 8080), "[fe80::1%eth0]:8080", nullptr},
      {"v4-mapped", peer(mapped, true, "", 1), "10.0.0.7:1", nullptr},
      {"short ip", peer(Bytes({10, 0, 7}), false, "", 22), nullptr, "invalid IP address (got 3 bytes)"},
      {"empty v6", peer("", true, "", 22), nullptr, "invalid IP address (got 0 bytes)"},
      {"port too large", peer(Bytes({10, 0, 0, 7}), false, "", 70000), nullptr, "invalid port 70000"},
      {"no address", utils::PeerAddress(), nullptr, "peer address has no IP address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = HostPort(&c.p);
    if (c.want != nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.want_error);
    }
  }
  EXPECT_EQ(HostPort(nullptr).error().message(), "peer address is nil");
}

}  // namespace
}  // namespace tallowin
