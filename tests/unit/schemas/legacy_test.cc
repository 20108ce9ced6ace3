// The compressed descriptors of files and the legacy descriptor pairs of
// their messages and enums.
#include "schemas/legacy.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/empty.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "robot-libs/protobuf/descriptors.h"
#include "schemas/frame.h"
#include "tests/support/run_command.h"
#include "utils/uuid.pb.h"

namespace tallowin::schemas {
namespace {

using google::protobuf::DescriptorPool;

TEST(CompressedDescriptor, MadeOnceAndReadableByGzip) {
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("utils/uuid.proto");
  ASSERT_NE(file, nullptr);
  // All eight slots exist before a thread starts, so the references captured below stay valid and
  // each thread writes its own slot without a lock.
  std::vector<const std::string*> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g, file] { g = &RawDescGZIP(file); });
  for (auto& t : threads) t.join();
  for (const std::string* g : got) EXPECT_EQ(g, got[0]);  // one value, made once

  const std::string& gz = *got[0];
  // 18 bytes are the 10-byte gzip header plus the 8-byte trailer, so anything longer carries a
  // body.
  ASSERT_GT(gz.size(), 18u);
  // The explicit length of 10 is needed because the literal holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
  std::string raw = testing::Gunzip(gz);
  EXPECT_EQ(raw, SerializedDescriptor(file));

  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(raw));
  EXPECT_EQ(proto.name(), "utils/uuid.proto");
  EXPECT_EQ(proto.package(), "utils");
  ASSERT_EQ(proto.message_type_size(), 2);
  EXPECT_EQ(proto.message_type(1).field(0).type_name(), ".utils.UUID");
  EXPECT_EQ(proto.message_type(1).field(0).json_name(), "uuids");
  EXPECT_EQ(proto.syntax(), "proto3");
}

TEST(CompressedDescriptor, StoredBlocksOfAnySize) {
  std::string big(150000, '\0');
  // Since 131 is odd, the low byte takes 256 different values before it repeats, so blocks that
  // start at multiples of 65535 differ in content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  for (const std::string& data : {std::string(), std::string("x"), std::string(65535, 'a'), big}) {
    SCOPED_TRACE(data.size());
    std::string gz = GzipStored(data);
    // Rounds up, as a stored block holds at most 65535 bytes: 150000 gives 215534 / 65535 = 3
    // blocks and 150033 bytes in all, while 65535 still fits one. Empty input needs a block too,
    // which the formula alone would count as 0.
    size_t blocks = data.empty() ? 1 : (data.size() + 65534) / 65535;
    EXPECT_EQ(gz.size(), 10 + blocks * 5 + data.size() + 8);
    EXPECT_EQ(testing::Gunzip(gz), data);
  }
  // Service and option content survive the round trip.
  const auto* f = DescriptorPool::generated_pool()->FindFileByName("cloud/arm_control.proto");
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(testing::Gunzip(RawDescGZIP(f))));
  ASSERT_EQ(proto.service_size(), 3);
  EXPECT_EQ(proto.message_type(4).field(0).json_name(), "Position");
}

TEST(LegacyPairs, TheFilesCompressedDescriptorAndTheIndexPath) {
  using V = std::vector<int>;
  // The path is the zero-based index within the file: UUIDs is the second message of
  // utils/uuid.proto, hence 1.
  EXPECT_EQ(LegacyMessageDescriptor(utils::UUIDs::descriptor()).path, V{1});
  // Compares addresses, not contents: the pair must point at the one shared value, and an equal
  // copy would fail.
  EXPECT_EQ(LegacyMessageDescriptor(utils::UUIDs::descriptor()).gzip, &RawDescGZIP(utils::UUIDs::descriptor()->file()));
  EXPECT_EQ(LegacyEnumDescriptor(arm_control::ArmControlErrType_descriptor()).path, V{6});
  EXPECT_EQ(LegacyEnumDescriptor(arm_control::ArmControlErrType_descriptor()).gzip,
            FindFile("cloud/arm_control.proto")->RawDescGZIP());
  // A file outside the schemas has one of its own, made once.
  const auto* empty = google::protobuf::Empty::descriptor()->file();
  ASSERT_FALSE(FindFile(empty->name()));
  const std::string& gz = RawDescGZIP(empty);
  EXPECT_EQ(&RawDescGZIP(empty), &gz);
  EXPECT_EQ(testing::Gunzip(gz), SerializedDescriptor(empty));
}

}  // namespace
}  // namespace tallowin::schemas
