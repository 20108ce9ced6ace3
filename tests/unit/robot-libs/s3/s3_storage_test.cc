// The storage configuration and the server-side copy of the customer
// commands' object storage, against the tests' own S3 server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "robot-libs/configure/deployment.h"
#include "robot-libs/s3/storage.h"
#include "tests/support/s3_servers.h"

namespace tallowin::s3 {
namespace {

using testing::s3::MiniS3;
using testing::s3::Pattern;
using testing::s3::WriteAll;

// Points the deployment settings at a configuration file for one test.
class StorageTest : public ::testing::Test {
 protected:
  // The JSON gets a deployment.yaml beside it that names it, and the environment variable leads to
  // that yaml, so NewConfig goes through the whole chain as the tool would. The reset follows the
  // writes and setenv, so that settings taken from an earlier configuration are not used again.
  void UseConfigFile(const std::string& json) {
    dir_ = testing::MakeTempDir("s3cfg");
    WriteAll(dir_ + "/s3.json", json);
    WriteAll(dir_ + "/deployment.yaml", std::string("object_storage:\n  config_file: ") + dir_ + "/s3.json\n");
    ::setenv("TALLOWIN_CLI_DEPLOYMENT", (dir_ + "/deployment.yaml").c_str(), 1);
    configure::ResetForTesting();
  }
  // Member names are spelled in mixed case (accesskey, SECRETKEY) and an unknown member "Other" is
  // added, so each test that calls this also relies on the tolerant reading of the file. Debug is
  // set to true here because one test checks that it comes out false.
  void UseServer(const MiniS3& server, bool disable_ssl = true) {
    UseConfigFile(R"({"accesskey":")" + server.ak() + R"(","SECRETKEY":")" + server.sk() + R"(","Endpoint":")" +
                  server.endpoint() + R"(","Bucket":"bucket-task-map","DisableSSL":)" +
                  (disable_ssl ? "true" : "false") + R"(,"Debug":true,"Other":1})");
  }
  // Both steps are needed: without the unsetenv the next test would still be led to this test's
  // folder, and without the reset it could be given settings already read from there.
  void TearDown() override {
    ::unsetenv("TALLOWIN_CLI_DEPLOYMENT");
    configure::ResetForTesting();
  }
  std::string dir_;
};

TEST_F(StorageTest, ConfigFileIsReadWithoutRegardToCase) {
  MiniS3 server;
  UseServer(server, false);
  auto c = NewConfig();
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->AccessKey, server.ak());
  EXPECT_EQ(c->SecretKey, server.sk());
  EXPECT_EQ(c->Bucket, "bucket-task-map");
  EXPECT_FALSE(c->DisableSSL);  // as the file says it
  EXPECT_FALSE(c->Debug);       // always off
}

// Spellings that differ only in case count as one member, and the last in the text wins: endpoint
// e1, ENDPOINT e2 and endPoint e3 give e3.
TEST_F(StorageTest, ConfigFileTakesTheLaterOfTwoMembersAndIsReadWhole) {
  auto c = DecodeConfig(R"({"bucket":"first","Bucket":"second","endpoint":"e1","ENDPOINT":"e2","endPoint":"e3"})");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->Bucket, "second");
  EXPECT_EQ(c->Endpoint, "e3");
  using namespace std::string_literals;
  // The s suffix makes a std::string, which can carry the NUL in its middle. The text before the
  // NUL is a valid object by itself, so a reader that stopped there would succeed with bucket "b";
  // the expected error shows that the bytes after it count.
  auto cut = DecodeConfig(R"({"Bucket":"b"})"s + '\0' + R"({"Bucket":"other"})");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "the file is not valid JSON");
}

TEST_F(StorageTest, ConfigErrorsNeverQuoteTheFile) {
  // Three ways to fail, each with the secret in the text: JSON cut short, a string where
  // DisableSSL needs a boolean, and an array in place of the object.
  for (const char* bad : {R"({"SecretKey":"s3cr3t-value", )", R"({"SecretKey":"s3cr3t-value","DisableSSL":"yes"})",
                          R"(["s3cr3t-value"])"}) {
    auto c = DecodeConfig(bad);
    ASSERT_FALSE(c.ok()) << bad;
    EXPECT_EQ(c.error().message().find("s3cr3t"), std::string::npos) << c.error().message();
  }
  // A named file that cannot be decoded ends the process instead of coming back as an error. The
  // statement runs in a child process, so the environment it sets does not reach this one.
  EXPECT_DEATH(
      {
        UseConfigFile(R"({"SecretKey":"s3cr3t-value",)");
        (void)NewConfig();
      },
      "ErrorCode: 101300006, decode config file failed");
}

TEST_F(StorageTest, DeploymentSettingsWhenNoFileIsNamed) {
  dir_ = testing::MakeTempDir("s3cfg");
  WriteAll(dir_ + "/secrets.yaml", "object_storage:\n  secret_access_key: sk-from-secrets\n");
  ::chmod((dir_ + "/secrets.yaml").c_str(), 0600);
  // The secret key is in the secrets file alone and the other settings are here, so the checks
  // below need both files to be merged. No bucket is given, which makes bucket-task-map the
  // default.
  WriteAll(dir_ + "/deployment.yaml", "secrets_file: " + dir_ +
                                          "/secrets.yaml\nobject_storage:\n  endpoint: https://store.example:9000\n"
                                          "  access_key_id: ak-1\n");
  ::setenv("TALLOWIN_CLI_DEPLOYMENT", (dir_ + "/deployment.yaml").c_str(), 1);
  configure::ResetForTesting();
  auto c = NewConfig();
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->Endpoint, "https://store.example:9000");
  EXPECT_EQ(c->Bucket, "bucket-task-map");
  EXPECT_EQ(c->AccessKey, "ak-1");
  EXPECT_EQ(c->SecretKey, "sk-from-secrets");

  // The variable still names this path, so rewriting the file and resetting is enough to change
  // the settings. With only a bucket left, NewConfig returns an error, unlike the undecodable file
  // above, which ends the process.
  WriteAll(dir_ + "/deployment.yaml", "object_storage:\n  bucket: b\n");
  configure::ResetForTesting();
  auto missing = NewConfig();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("ErrorCode: 101300006"), std::string::npos);
}

TEST_F(StorageTest, UploadGoesToTheConfiguredBucket) {
  MiniS3 server;
  UseServer(server);
  std::string data = Pattern(2500);
  StringReader reader(data);
  StorageTuning t;
  // 2500 bytes in parts of 1000 make parts of 1000, 1000 and 500 bytes, hence the three part
  // requests expected below.
  t.part_size = 1000;
  auto v = MultipartUploadObject("maps/m1.pgm", reader, t);
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(*v, server.CurrentVersion("bucket-task-map/maps/m1.pgm"));
  EXPECT_EQ(server.Data("bucket-task-map/maps/m1.pgm"), data);
  EXPECT_EQ(server.Log("PUT", "partNumber").size(), 3u);
}

TEST_F(StorageTest, SmallObjectsAreCopiedWithOneRequestOfTheGivenVersion) {
  MiniS3 server;
  UseServer(server);
  server.Put("inner-dense3dmap/old id/a b.pcd", "first");
  // The version is taken before the second Put replaces the content. The copy must then yield
  // "first"; a copy that ignored the version would yield "second".
  std::string v1 = server.CurrentVersion("inner-dense3dmap/old id/a b.pcd");
  server.Put("inner-dense3dmap/old id/a b.pcd", "second");
  // An Error is true when it holds a failure, so ASSERT_FALSE on the call means that the copy
  // succeeded.
  ASSERT_FALSE(SmartCopyObjectWithVersion("inner-dense3dmap", "old id/a b.pcd", v1, "inner-dense3dmap", "new/a b.pcd"));
  EXPECT_EQ(server.Data("inner-dense3dmap/new/a b.pcd"), "first");
  auto heads = server.Log("HEAD", "versionId=" + v1);
  EXPECT_EQ(heads.size(), 1u);
  auto copies = server.Log("PUT", "");
  ASSERT_FALSE(copies.empty());
  // The source path is percent-encoded, with a space as %20, but its slashes stay; the version
  // follows as a plain query.
  EXPECT_EQ(copies.back().headers["x-amz-copy-source"], "/inner-dense3dmap/old%20id/a%20b.pcd?versionId=" + v1);

  // The size is asked for before anything is copied, so a missing source is reported as a failed
  // HEAD.
  auto missing = SmartCopyObjectWithVersion("inner-dense3dmap", "nothing", "", "inner-dense3dmap", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.message().rfind("head object failed: ", 0), 0u) << missing.message();
}

TEST_F(StorageTest, LargeObjectsAreCopiedInRanges) {
  MiniS3 server;
  UseServer(server);
  // The sizes lie around 5 GiB (5368709120 bytes), the first size copied in ranges. Ranges are
  // 8388608 bytes long: 640 of them cover 5 GiB exactly, the last starting at 639 * 8388608 =
  // 5360320512. One byte more needs a 641st range holding that byte alone, with equal first and
  // last offsets because both ends are inclusive.
  struct Case {
    int64_t size;
    size_t parts;  // 0: one copy request
    std::string last_range;
  } cases[] = {{5368709119, 0, ""},
               {5368709120, 640, "bytes=5360320512-5368709119"},
               {5368709121, 641, "bytes=5368709120-5368709120"}};
  for (const auto& tc : cases) {
    std::string key = "src" + std::to_string(tc.size);
    server.Put("robotic-arm-raw3dmap/" + key, "x");
    MiniS3::Faults f;
    // Only one byte is stored; the size reported by HEAD is what selects the way of copying, so no
    // gigabytes have to be moved.
    f.head_length["robotic-arm-raw3dmap/" + key] = tc.size;  // the store says the object is this large
    server.SetFaults(f);
    // The server's log keeps growing over the cases, so the earlier count is subtracted and also
    // serves as the index of this case's first part.
    size_t before = server.Log("PUT", "partNumber").size();
    ASSERT_FALSE(SmartCopyObjectWithVersion("robotic-arm-raw3dmap", key, "", "robotic-arm-raw3dmap", key + "-copy"));
    auto parts = server.Log("PUT", "partNumber");
    ASSERT_EQ(parts.size() - before, tc.parts) << tc.size;
    if (tc.parts > 0) {
      EXPECT_EQ(parts[before].headers["x-amz-copy-source-range"], "bytes=0-8388607");
      EXPECT_EQ(parts.back().headers["x-amz-copy-source-range"], tc.last_range);
    }
  }
  EXPECT_TRUE(server.OpenUploads().empty());
}

TEST_F(StorageTest, AFailedPartCopyAbortsTheUpload) {
  MiniS3 server;
  UseServer(server);
  server.Put("b/src", Pattern(3000));
  // Called directly with the object size and part size, so that 3000 bytes make three parts
  // without the 5 GiB threshold. This copy runs before the fault is set and shows that the same
  // arguments work when no part fails.
  ASSERT_FALSE(multipartCopyObject(*GetS3Client(*NewConfig()).value(), "b", "src", "", "b", "dst", 3000, 1000));
  EXPECT_EQ(server.Data("b/dst"), server.Data("b/src"));
  MiniS3::Faults f;
  f.fail_part = 2;
  server.SetFaults(f);
  auto client = GetS3Client(*NewConfig());
  Error err = multipartCopyObject(**client, "b", "src", "", "b", "dst2", 3000, 1000);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("upload part copy (part 2) failed: ", 0), 0u) << err.message();
  // A failed part must end in an abort of the upload, since S3 keeps the parts of an upload that
  // is neither completed nor aborted.
  EXPECT_EQ(server.Aborted(), 1);
  EXPECT_TRUE(server.OpenUploads().empty());
}

}  // namespace
}  // namespace tallowin::s3
