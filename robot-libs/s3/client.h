// The tool's own S3-protocol object-storage client: path-style addressing,
// static credentials, requests signed with signature version 4, proxies from
// the standard environment variables (never for loopback), TLS verified
// against the CA bundle setting. One client may be used from several
// threads at once; it keeps its connections open between requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::s3 {

struct ClientOptions {
  std::string access_key;
  std::string secret_key;  // never logged or printed
  // "host:port", "http://host:port" or "https://host:port". Without a scheme
  // the endpoint is reached over plain HTTP when disable_ssl is on, over
  // HTTPS otherwise.
  std::string endpoint;
  std::string region = "us-east-1";
  bool disable_ssl = true;
  // The CA bundle HTTPS verifies against; empty: the CA bundle setting.
  std::string ca_bundle;
  // Seconds a connection may take, and seconds below one byte a second
  // before a request is given up; 0: the deployment's HTTP limits.
  long connect_timeout = 0;
  long stall_timeout = 0;
};

struct HeadResult {
  std::string etag;                       // exactly as the store returns it
  std::optional<int64_t> content_length;  // absent when the store sends none
  std::string version_id;
  std::map<std::string, std::string> metadata;  // user metadata, names without "x-amz-meta-"
};

struct CompletedPart {
  int part_number = 0;
  std::string etag;
};

// A failed request keeps the HTTP status (0 when none arrived) and the
// store's error code.
struct RequestError {
  long status = 0;
  std::string code;
};

// Receives the bytes of a GET as they arrive; false stops the transfer.
using Sink = std::function<bool(const char* data, size_t size)>;

class Client {
 public:
  // Fails on an endpoint that cannot be used (empty, bad scheme).
  static Result<std::unique_ptr<Client>> New(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Result<HeadResult> HeadObject(const std::string& bucket, const std::string& key, const std::string& version_id = "");
  struct PutResult {
    std::string etag;
    std::string version_id;  // "" when the store gives none
  };
  Result<PutResult> PutObject(const std::string& bucket, const std::string& key, std::string_view body,
                              const std::map<std::string, std::string>& metadata = {});
  // Bytes first..last (both included) of the object; `if_match` (an entity
  // tag) makes the store refuse when the object changed. Returns the number
  // of bytes delivered to the sink.
  Result<int64_t> GetObjectRange(const std::string& bucket, const std::string& key, int64_t first, int64_t last,
                                 const std::string& if_match, const Sink& sink);
  // Returns the upload id.
  Result<std::string> CreateMultipartUpload(const std::string& bucket, const std::string& key,
                                            const std::map<std::string, std::string>& metadata = {});
  // Returns the part's entity tag.
  Result<std::string> UploadPart(const std::string& bucket, const std::string& key, const std::string& upload_id,
                                 int part_number, std::string_view body);
  // Returns the version id ("" when the store gives none).
  Result<std::string> CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                              const std::string& upload_id, const std::vector<CompletedPart>& parts);
  Error AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& upload_id);
  // Server-side copies. The source is bucket, key and version id ("" for the
  // current version); it is sent percent-encoded.
  Error CopyObject(const std::string& src_bucket, const std::string& src_key, const std::string& version_id,
                   const std::string& dst_bucket, const std::string& dst_key);
  // Copies bytes first..last of the source as one part; returns its entity tag.
  Result<std::string> UploadPartCopy(const std::string& src_bucket, const std::string& src_key,
                                     const std::string& version_id, const std::string& dst_bucket,
                                     const std::string& dst_key, const std::string& upload_id, int part_number,
                                     int64_t first, int64_t last);

  // The x-amz-copy-source value of a source.
  static std::string CopySource(const std::string& bucket, const std::string& key, const std::string& version_id);

  // The details of the last failed request on this thread.
  static RequestError LastError();

  const ClientOptions& options() const { return options_; }

 private:
  explicit Client(ClientOptions options);
  struct Request;
  struct Response;
  Response Do(Request& req);
  void* Acquire();
  void Release(void* handle);

  ClientOptions options_;
  std::string scheme_;  // "http" or "https"
  std::string host_;    // "host[:port]" as sent in Host
  std::string proxy_;   // chosen proxy, "" for none
  std::string no_proxy_;
  std::mutex mu_;
  std::vector<void*> idle_;
};

}  // namespace tallowin::s3
