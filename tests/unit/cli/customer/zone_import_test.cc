// The identifier remapper and the storage-key rewriting of the zone import.
#include "cli/customer/zone_import.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallowin::cli::customer {
namespace {

const UUID kOld = *UUID::Parse("c1000000-0000-4000-8000-000000000001");
const UUID kNew = *UUID::Parse("0a000000-0000-4000-8000-0000000000aa");

TEST(IDRemapper, GivesEachOldIdentifierOneNewOne) {
  IDRemapper ids = NewIDRemapper();
  // A null pointer is a success with an empty optional, so a caller can tell an absent field from
  // a malformed one, which is an error.
  auto absent = ids.Remap(nullptr);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());

  utils::UUID nil = FromUUID(UUID());
  auto same = ids.Remap(&nil);
  ASSERT_TRUE(same.ok() && same->has_value());
  EXPECT_TRUE(ToUUID(&**same)->IsNil()) << "the nil identifier is never remapped";

  // Both calls get the same message. The second must return the identifier made by the first, or
  // references to one object would drift apart after the import.
  utils::UUID old = FromUUID(kOld);
  auto first = ids.Remap(&old);
  auto again = ids.Remap(&old);
  ASSERT_TRUE(first.ok() && again.ok());
  UUID fresh = *ToUUID(&**first);
  EXPECT_NE(fresh, kOld);
  // The high four bits of byte 6 hold the UUID version, so a byte such as 0x4a shifted right by 4
  // gives 4.
  EXPECT_EQ(fresh.bytes()[6] >> 4, 4) << "version 4";
  EXPECT_EQ(*ToUUID(&**again), fresh);
  EXPECT_EQ(*ToUUID(&old), kOld) << "the given message is not changed";
  ASSERT_NE(ids.Find(kOld), nullptr);
  EXPECT_EQ(*ids.Find(kOld), fresh);

  // kNew serves here as a second old identifier, which must get a new one of its own.
  utils::UUID other = FromUUID(kNew);
  EXPECT_NE(*ToUUID(&**ids.Remap(&other)), fresh);

  utils::UUID bad;
  bad.set_uuid(std::string(15, 'x'));
  auto refused = ids.Remap(&bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid UUID (got 15 bytes)");
}

// The match is on the lower-case hyphenated text. The upper-case key and the one without hyphens
// come back unchanged, while a key holding the identifier twice has both places replaced.
TEST(RemapS3Key, ReplacesEveryCanonicalOccurrenceOnly) {
  const std::string o = kOld.String(), n = kNew.String();
  struct Case {
    std::string key, want;
  } cases[] = {
      {"", ""},
      {"pkg/" + o + "/" + o + ".zip", "pkg/" + n + "/" + n + ".zip"},
      {o, n},
      {"pkg/C1000000-0000-4000-8000-000000000001.zip", "pkg/C1000000-0000-4000-8000-000000000001.zip"},
      {"pkg/c10000000000400080000000000000001.zip", "pkg/c10000000000400080000000000000001.zip"},
      {"pkg/other.zip", "pkg/other.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemapS3Key(c.key, kOld, kNew), c.want) << c.key;
}

TEST(CopyS3Object, AKeyWithoutTheIdentifierIsKeptAndNothingIsCopied) {
  // No storage is configured here: a copy would fail.
  std::ostringstream out;
  for (const std::string key : {"", "raw/elsewhere.bag"}) {
    auto kept = copyS3Object(out, kRawMapBucket, key, kOld, kNew);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_EQ(*kept, key);
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tallowin::cli::customer
