/*
 * Joins the deployment's settings to the S3 client and offers whole-object upload and copy on top
 * of it. The entry points MultipartUploadObject and SmartCopyObjectWithVersion each call NewConfig
 * and then GetS3Client, so settings are read anew on every call and the client lives only as long
 * as that call. The copy then picks a single request or a multipart sequence by object size. The
 * remaining functions work on a client the caller already holds.
 */
#include "robot-libs/s3/storage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/json.h"

namespace tallowin::s3 {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Puts the numeric code in front of the cause, so every settings failure in NewConfig reads alike
// and carries the same number.
Error NotSetUp(const Error& cause) {
  return Error::Wrap("ErrorCode: " + std::to_string(kErrNotSetUp) + ", object storage is not set up: ", cause);
}

}  // namespace

Result<Config> DecodeConfig(const std::string& json) {
  // In the file's order: of two members naming one setting (in two letter
  // cases) the later wins.
  nlohmann::ordered_json doc = ParseWholeJson<nlohmann::ordered_json>(json, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error("the file is not valid JSON");
  if (!doc.is_object()) return Error("the file does not hold a JSON object");
  Config c;
  // Names match in any letter case, so "AccessKey" and "accesskey" set the same field. Names
  // matching neither group are skipped, which lets a file carry other members.
  for (const auto& [name, value] : doc.items()) {
    std::string key = Lower(name);
    std::string* text = key == "accesskey"   ? &c.AccessKey
                        : key == "secretkey" ? &c.SecretKey
                        : key == "endpoint"  ? &c.Endpoint
                        : key == "bucket"    ? &c.Bucket
                                             : nullptr;
    bool* flag = key == "disablessl" ? &c.DisableSSL : key == "debug" ? &c.Debug : nullptr;
    if (text != nullptr) {
      // A null member counts as not given: the field keeps its default, or the value an earlier
      // spelling of the name set.
      if (value.is_null()) continue;
      // The error quotes the member's name but not its value, so a malformed secret does not end
      // up in the message.
      if (!value.is_string()) return Errorf("member \"%s\" must be a text", name.c_str());
      *text = value.get<std::string>();
    } else if (flag != nullptr) {
      if (value.is_null()) continue;
      if (!value.is_boolean()) return Errorf("member \"%s\" must be true or false", name.c_str());
      *flag = value.get<bool>();
    }
  }
  return c;
}

std::optional<Config> LoadConfig(const std::string& path) {
  auto file = ReadSmallFile(path, kMaxSettingsFileSize);
  // An unreadable file is reported on stdout and returned as nullopt, for the caller to turn into
  // an error. Undecodable content takes the harsher Panicf path below.
  if (!file.ok()) {
    std::printf("load config conf failed:  %s\n", file.error().message().c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  auto c = DecodeConfig(file->data);
  if (!c.ok()) {
    // The dereference after this block relies on Panicf not returning, since c holds no value
    // here.
    log::Panicf("ErrorCode: %d, decode config file failed, error: %s", kErrNotSetUp, c.error().message());
  }
  return *c;
}

Result<Config> NewConfig() {
  auto path = configure::SettingOr(kConfigFileSetting, "");
  if (!path.ok()) return NotSetUp(path.error());
  Config c;
  // A configured file replaces the separate settings entirely: none of them is consulted to fill a
  // member the file leaves out.
  if (!path->empty()) {
    auto loaded = LoadConfig(*path);
    if (!loaded)
      return Errorf("ErrorCode: %d, object storage configuration %s cannot be read", kErrNotSetUp, path->c_str());
    c = *loaded;
  } else {
    // Endpoint, access key and secret key have no fallback, so the first one that fails ends the
    // set-up; the bucket and the SSL switch have defaults.
    auto endpoint = configure::Setting(kEndpointSetting);
    if (!endpoint.ok()) return NotSetUp(endpoint.error());
    auto bucket = configure::SettingOr(kBucketSetting, kDefaultBucket);
    if (!bucket.ok()) return NotSetUp(bucket.error());
    auto ak = configure::Setting(kAccessKeySetting);
    if (!ak.ok()) return NotSetUp(ak.error());
    auto sk = configure::Secret(kSecretKeySecret);
    if (!sk.ok()) return NotSetUp(sk.error());
    auto disable = configure::SettingOr(kDisableSslSetting, "false");
    if (!disable.ok()) return NotSetUp(disable.error());
    c.Endpoint = *endpoint;
    c.Bucket = *bucket;
    c.AccessKey = *ak;
    c.SecretKey = *sk;
    // Only the exact text "true" turns SSL off; "True" or "1" leaves it on.
    c.DisableSSL = *disable == "true";
  }
  // Debug is cleared for both sources, so a "debug" member in the file has no effect through this
  // path.
  c.Debug = false;
  return c;
}

// Options not set here keep their defaults, among them region "us-east-1" and zero timeouts, which
// stand for the deployment's limits. An unusable endpoint surfaces here as the error from New.
Result<std::unique_ptr<Client>> GetS3Client(const Config& config) {
  ClientOptions o;
  o.access_key = config.AccessKey;
  o.secret_key = config.SecretKey;
  o.endpoint = config.Endpoint;
  o.disable_ssl = config.DisableSSL;
  return Client::New(o);
}

Result<std::string> InitMultipartUpload(Client& client, const std::string& bucket, const std::string& key) {
  return client.CreateMultipartUpload(bucket, key);
}

Result<std::string> MultipartComplete(Client& client, const std::vector<CompletedPart>& parts,
                                      const std::string& bucket, const std::string& key, const std::string& upload_id) {
  return client.CompleteMultipartUpload(bucket, key, upload_id, parts);
}

Result<std::string> MultipartUploadObject(const std::string& key, Reader& reader, const StorageTuning& tuning) {
  auto config = NewConfig();
  if (!config.ok()) return config.error();
  auto client = GetS3Client(*config);
  if (!client.ok()) return client.error();
  UploadOptions o;
  o.part_size = tuning.part_size;
  o.on_start_failure = [] { log::Printf("error occur\n"); };
  return Upload(**client, config->Bucket, key, reader, o);
}

Error copyObject(Client& client, const std::string& src_bucket, const std::string& src_key,
                 const std::string& version_id, const std::string& dst_bucket, const std::string& dst_key) {
  return client.CopyObject(src_bucket, src_key, version_id, dst_bucket, dst_key);
}

// Copies ranges inside the store, then completes the upload with the collected tags. Once an
// upload id exists, a failed part or a failed completion aborts the upload, so the parts already
// copied are not left behind. part_size must be above zero, or offset would never advance.
Error multipartCopyObject(Client& client, const std::string& src_bucket, const std::string& src_key,
                          const std::string& version_id, const std::string& dst_bucket, const std::string& dst_key,
                          int64_t size, int64_t part_size) {
  auto upload_id = client.CreateMultipartUpload(dst_bucket, dst_key);
  if (!upload_id.ok()) return Error::Wrap("init multipart upload failed: ", upload_id.error());
  std::vector<CompletedPart> parts;
  int number = 1;
  for (int64_t offset = 0; offset < size; number++) {
    // Both ends are included, hence the -1. With size 25 and part_size 10 the ranges are 0-9,
    // 10-19 and 20-24, as parts 1 to 3.
    int64_t last = std::min(offset + part_size - 1, size - 1);
    auto etag =
        client.UploadPartCopy(src_bucket, src_key, version_id, dst_bucket, dst_key, *upload_id, number, offset, last);
    if (!etag.ok()) {
      (void)client.AbortMultipartUpload(dst_bucket, dst_key, *upload_id);  // the copy's error is the one reported
      return Error::Wrap("upload part copy (part " + std::to_string(number) + ") failed: ", etag.error());
    }
    // Parts are appended in ascending number order, the order in which the completion request must
    // list them.
    parts.push_back(CompletedPart{number, *etag});
    offset = last + 1;
  }
  auto done = client.CompleteMultipartUpload(dst_bucket, dst_key, *upload_id, parts);
  if (!done.ok()) {
    (void)client.AbortMultipartUpload(dst_bucket, dst_key, *upload_id);  // the completion's error is the one reported
    return done.error();
  }
  return Error();
}

Error SmartCopyObjectWithVersion(const std::string& src_bucket, const std::string& src_key,
                                 const std::string& version_id, const std::string& dst_bucket,
                                 const std::string& dst_key, const StorageTuning& tuning) {
  auto config = NewConfig();
  if (!config.ok()) return config.error();
  auto client = GetS3Client(*config);
  if (!client.ok()) return client.error();
  // The size is asked for the same version that is copied, because it decides the method and
  // bounds the part ranges.
  auto head = (*client)->HeadObject(src_bucket, src_key, version_id);
  if (!head.ok()) return Error::Wrap("head object failed: ", head.error());
  // An absent length counts as 0, which with a positive threshold leads to the single-request
  // copy, where no size is needed.
  int64_t size = head->content_length.value_or(0);
  // A size equal to the threshold already goes multipart: with a threshold of 100, 99 bytes take
  // one request and 100 bytes take parts.
  if (size < tuning.copy_threshold) return copyObject(**client, src_bucket, src_key, version_id, dst_bucket, dst_key);
  return multipartCopyObject(**client, src_bucket, src_key, version_id, dst_bucket, dst_key, size, tuning.part_size);
}

}  // namespace tallowin::s3
