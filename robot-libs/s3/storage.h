// The deployment's own object storage, for the customer commands: a client
// from the storage configuration, a multipart upload under a key of the
// configured bucket, and a server-side copy that switches to part copies for
// large objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "robot-libs/s3/client.h"
#include "robot-libs/s3/upload.h"
#include "robot-libs/utils/error.h"

namespace tallowin::s3 {

// Error code of a storage configuration that is not set up.
inline constexpr int kErrNotSetUp = 101300006;

struct Config {
  std::string AccessKey;
  std::string SecretKey;  // never logged or printed
  std::string Endpoint;
  std::string Bucket;
  bool DisableSSL = false;
  bool Debug = false;
};

// Deployment settings read by NewConfig.
inline constexpr const char* kConfigFileSetting = "object_storage.config_file";
inline constexpr const char* kEndpointSetting = "object_storage.endpoint";
inline constexpr const char* kBucketSetting = "object_storage.bucket";
inline constexpr const char* kAccessKeySetting = "object_storage.access_key_id";
inline constexpr const char* kDisableSslSetting = "object_storage.disable_ssl";
inline constexpr const char* kSecretKeySecret = "object_storage.secret_access_key";
inline constexpr const char* kDefaultBucket = "bucket-task-map";

// The configuration to use: the configuration file's when the deployment
// names one, else the deployment's own settings. Debug is always off.
Result<Config> NewConfig();

// Reads a configuration file. A file that cannot be read prints
// "load config conf failed:  <error>" on standard output and gives none; a
// file that is not a configuration ends the command abnormally (its content
// is never quoted).
std::optional<Config> LoadConfig(const std::string& path);

// Decodes the JSON of a configuration: member names matched without regard
// to case, unknown members ignored. The error never quotes the text.
Result<Config> DecodeConfig(const std::string& json);

Result<std::unique_ptr<Client>> GetS3Client(const Config& config);

// Sizes of the transfers; tests make them small.
struct StorageTuning {
  int64_t part_size = 8388608;
  int64_t copy_threshold = 5368709120;
};

// Uploads the reader under key in the configured bucket; returns the
// version id ("" when the store gives none).
Result<std::string> MultipartUploadObject(const std::string& key, Reader& reader, const StorageTuning& tuning = {});

Result<std::string> InitMultipartUpload(Client& client, const std::string& bucket, const std::string& key);
Result<std::string> MultipartComplete(Client& client, const std::vector<CompletedPart>& parts,
                                      const std::string& bucket, const std::string& key, const std::string& upload_id);

// Copies source (of one version when version_id is not empty) to target:
// with one request below the copy threshold, part by part from it on.
Error SmartCopyObjectWithVersion(const std::string& src_bucket, const std::string& src_key,
                                 const std::string& version_id, const std::string& dst_bucket,
                                 const std::string& dst_key, const StorageTuning& tuning = {});

Error copyObject(Client& client, const std::string& src_bucket, const std::string& src_key,
                 const std::string& version_id, const std::string& dst_bucket, const std::string& dst_key);
Error multipartCopyObject(Client& client, const std::string& src_bucket, const std::string& src_key,
                          const std::string& version_id, const std::string& dst_bucket, const std::string& dst_key,
                          int64_t size, int64_t part_size = 8388608);

}  // namespace tallowin::s3
