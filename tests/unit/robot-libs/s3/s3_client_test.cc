// The object-storage client and the upload loop against real S3 servers on
// loopback: s3rver (which checks every signature) and the tests' own server.
#include <gtest/gtest.h>

#include "robot-libs/s3/client.h"
#include "robot-libs/s3/sigv4.h"
#include "robot-libs/s3/upload.h"
#include "tests/support/s3_servers.h"

namespace tallowin::s3 {
namespace {

using testing::s3::MiniS3;
using testing::s3::Pattern;
using testing::s3::S3rver;

std::unique_ptr<Client> ClientFor(const std::string& endpoint, const std::string& ak, const std::string& sk) {
  ClientOptions o;
  o.endpoint = endpoint;
  o.access_key = ak;
  o.secret_key = sk;
  auto c = Client::New(o);
  EXPECT_TRUE(c.ok()) << c.error().message();
  return std::move(*c);
}

TEST(SigV4, MatchesThePublishedExample) {
  // The GET Object example of the signature version 4 documentation.
  SigningInput in;
  in.method = "GET";
  in.path = "/test.txt";
  in.headers = {{"host", "examplebucket.s3.amazonaws.com"},
                {"range", "bytes=0-9"},
                {"x-amz-content-sha256", HexSha256("")},
                {"x-amz-date", "20130524T000000Z"}};
  in.payload_hash = HexSha256("");
  in.amz_date = "20130524T000000Z";
  in.region = "us-east-1";
  in.access_key = "AKIAIOSFODNN7EXAMPLE";
  in.secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  EXPECT_EQ(Authorization(in),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4, CanonicalQuerySortsAndEncodes) {
  EXPECT_EQ(CanonicalQuery({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(CanonicalQuery({{"uploadId", "a/b+c"}, {"partNumber", "2"}}), "partNumber=2&uploadId=a%2Fb%2Bc");
  EXPECT_EQ(UriEncode("dir/a b~ü", true), "dir/a%20b~%C3%BC");
  EXPECT_EQ(Client::CopySource("b", "k y/é", "v 1&x"), "/b/k%20y/%C3%A9?versionId=v%201%26x");
}

TEST(Client, RefusesUnusableEndpoints) {
  for (const char* ep : {"", "ftp://host:1", "host:1/path", "user@host:1"}) {
    ClientOptions o;
    o.endpoint = ep;
    EXPECT_FALSE(Client::New(o).ok()) << ep;
  }
}

TEST(Client, SpeaksToS3rver) {
  S3rver server({"data"});
  auto c = ClientFor(server.endpoint(), server.ak(), server.sk());
  const std::string key = "dir/a key+ü.bin";
  std::string body = Pattern(300000);
  auto put = c->PutObject("data", key, body, {{"Origin", "x"}});
  ASSERT_TRUE(put.ok()) << put.error().message();
  auto head = c->HeadObject("data", key);
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->etag, put->etag);
  EXPECT_EQ(head->content_length, 300000);
  EXPECT_EQ(head->metadata["origin"], "x");
  std::string got;
  auto n = c->GetObjectRange("data", key, 1000, 1999, head->etag, [&](const char* d, size_t k) {
    got.append(d, k);
    return true;
  });
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(got, body.substr(1000, 1000));

  // Multipart upload with user metadata; s3rver wants parts of 5 MiB.
  std::string big = Pattern(5242880 + 10, 2);
  StringReader reader(big);
  UploadOptions opts;
  opts.metadata = {{"robothostname", "h"}, {"orgin_file", "a.bag"}};
  auto version = Upload(*c, "data", "big", reader, opts);
  ASSERT_TRUE(version.ok()) << version.error().message();
  head = c->HeadObject("data", "big");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->content_length, static_cast<int64_t>(big.size()));
  EXPECT_EQ(head->metadata["orgin_file"], "a.bag");

  // An unknown key pair is refused by the store, and the error says so.
  auto wrong = ClientFor(server.endpoint(), "AKUNKNOWN", server.sk());
  auto refused = wrong->PutObject("data", key, "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(Client::LastError().status, 403);
  EXPECT_NE(refused.error().message().find("InvalidAccessKeyId"), std::string::npos) << refused.error().message();
  auto missing = c->PutObject("no-such-bucket", "k", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("NoSuchBucket"), std::string::npos) << missing.error().message();
}

// Hands out its bytes in small, uneven pieces, optionally failing at a point.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string data, size_t fail_at = std::string::npos) : data_(std::move(data)), fail_at_(fail_at) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ >= fail_at_) return Error("read: input/output error");
    size_t k = std::min({n, data_.size() - pos_, size_t{7} + pos_ % 5});
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t pos_ = 0, fail_at_;
};

TEST(Upload, FillsEveryPartAndSendsEmptySourcesWhole) {
  MiniS3 server;
  auto c = ClientFor(server.endpoint(), server.ak(), server.sk());
  const int64_t part = 1000;
  struct Case {
    size_t size;
    int parts;  // 0: one PutObject
  } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {3000, 3}, {9500, 10}};
  for (int in_flight : {1, 3}) {
    for (const auto& tc : cases) {
      std::string key = "k" + std::to_string(tc.size) + "-" + std::to_string(in_flight);
      std::string data = Pattern(tc.size, tc.size);
      TrickleReader reader(data);
      UploadOptions o;
      o.part_size = part;
      o.parts_in_flight = in_flight;
      auto v = Upload(*c, "b", key, reader, o);
      ASSERT_TRUE(v.ok()) << v.error().message();
      EXPECT_EQ(server.Data("b/" + key), data) << tc.size << " with " << in_flight << " in flight";
      auto sent = server.Log("PUT", "partNumber");
      int count = 0;
      for (auto& l : sent) count += l.key == "b/" + key;
      EXPECT_EQ(count, tc.parts) << tc.size;
    }
  }
  EXPECT_TRUE(server.OpenUploads().empty());
}

TEST(Upload, AbortsOnAnyFailureAfterStarting) {
  MiniS3 server;
  auto c = ClientFor(server.endpoint(), server.ak(), server.sk());
  int aborted = 0;
  for (int in_flight : {1, 3}) {
    UploadOptions o;
    o.part_size = 100;
    o.parts_in_flight = in_flight;
    std::string suffix = std::to_string(in_flight);
    server.SetFaults({});
    {
      TrickleReader reader(Pattern(450), 250);  // the read fails inside part 3
      auto v = Upload(*c, "b", "readfail" + suffix, reader, o);
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error().message(), "read: input/output error");
    }
    MiniS3::Faults f;
    f.fail_part = 2;
    server.SetFaults(f);
    {
      StringReader reader(Pattern(950));
      auto v = Upload(*c, "b", "partfail" + suffix, reader, o);
      ASSERT_FALSE(v.ok());
      EXPECT_NE(v.error().message().find("InternalError"), std::string::npos) << v.error().message();
    }
    aborted += 2;
    EXPECT_EQ(server.Aborted(), aborted);
    EXPECT_TRUE(server.OpenUploads().empty());
    EXPECT_EQ(server.Data("b/readfail" + suffix), "");
    EXPECT_EQ(server.Data("b/partfail" + suffix), "");
  }
}

TEST(Upload, PartSizeGrowsBeyondTenThousandParts) {
  EXPECT_EQ(PartSizeFor(5242880, std::nullopt), 5242880);
  EXPECT_EQ(PartSizeFor(5242880, int64_t{5242880} * 10000), 5242880);
  EXPECT_EQ(PartSizeFor(5242880, int64_t{5242880} * 10000 + 1), 6 << 20);
  EXPECT_EQ(PartSizeFor(8388608, int64_t{1} << 40), 105 << 20);
}

}  // namespace
}  // namespace tallowin::s3

namespace tallowin::s3 {
namespace {

// The tests' own server must speak the protocol as other clients do: awscli
// (no code shared with the tool) drives the requests it answers for the tool.
TEST(MiniS3, AnswersAnotherClient) {
  MiniS3 server;
  std::string dir = testing::MakeTempDir("s3aws");
  auto env = testing::s3::AwsEnv(server.ak(), server.sk(), dir);
  auto aws = [&](std::vector<std::string> args, std::string* out) {
    std::vector<std::string> a{testing::s3::AwsCli(), "--endpoint-url", "http://" + server.endpoint(), "s3api"};
    a.insert(a.end(), args.begin(), args.end());
    return testing::s3::RunProgram(a, env, out);
  };
  std::string data = Pattern(70000);
  testing::s3::WriteAll(dir + "/f", data);
  std::string out;
  ASSERT_EQ(aws({"put-object", "--bucket", "b", "--key", "src", "--body", dir + "/f"}, &out), 0) << out;
  std::string v1 = server.CurrentVersion("b/src");
  ASSERT_EQ(aws({"head-object", "--bucket", "b", "--key", "src", "--version-id", v1}, &out), 0) << out;
  EXPECT_NE(out.find("\"ContentLength\": 70000"), std::string::npos) << out;
  ASSERT_EQ(aws({"create-multipart-upload", "--bucket", "b", "--key", "dst"}, &out), 0) << out;
  ASSERT_EQ(server.OpenUploads().size(), 1u);
  std::string id = *server.OpenUploads().begin();
  ASSERT_EQ(aws({"upload-part-copy", "--bucket", "b", "--key", "dst", "--upload-id", id, "--part-number", "1",
                 "--copy-source", "b/src?versionId=" + v1, "--copy-source-range", "bytes=0-9"},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("ETag"), std::string::npos) << out;
  ASSERT_EQ(aws({"abort-multipart-upload", "--bucket", "b", "--key", "dst", "--upload-id", id}, &out), 0) << out;
  EXPECT_EQ(server.Aborted(), 1);
  ASSERT_EQ(aws({"get-object", "--bucket", "b", "--key", "src", "--range", "bytes=100-199", dir + "/part"}, &out), 0)
      << out;
  EXPECT_EQ(testing::s3::ReadAll(dir + "/part"), data.substr(100, 100));
}

TEST(Client, NeverProxiesLoopback) {
  MiniS3 server;
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  auto c = ClientFor(server.endpoint(), server.ak(), server.sk());
  auto put = c->PutObject("b", "k", "x");
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(put.ok()) << put.error().message();
  EXPECT_EQ(server.Data("b/k"), "x");
}

}  // namespace
}  // namespace tallowin::s3

namespace tallowin::s3 {
namespace {

TEST(Client, VerifiesTlsAgainstTheCaBundle) {
  S3rver server({"data"}, &testing::TestPki());
  const std::string https = "https://localhost:" + std::to_string(server.port());
  struct {
    std::string endpoint;
    std::string ca;
    bool ok;
  } cases[] = {{https, testing::TestPki().ca_cert_path, true},
               {https, testing::UntrustedPki().ca_cert_path, false},
               // Without a scheme and with secure transport on, HTTPS is used.
               {"localhost:" + std::to_string(server.port()), testing::TestPki().ca_cert_path, true}};
  for (const auto& tc : cases) {
    ClientOptions o;
    o.endpoint = tc.endpoint;
    o.access_key = server.ak();
    o.secret_key = server.sk();
    o.ca_bundle = tc.ca;
    o.disable_ssl = false;
    auto c = Client::New(o);
    ASSERT_TRUE(c.ok());
    auto put = (*c)->PutObject("data", "tls", "x");
    EXPECT_EQ(put.ok(), tc.ok) << tc.endpoint << " " << tc.ca << ": " << (put.ok() ? "" : put.error().message());
  }
}

}  // namespace
}  // namespace tallowin::s3
