/*
 * Sends signed S3 requests through libcurl and turns the replies into results or errors. Each
 * operation fills a Request and hands it to Do, which signs it, borrows a curl handle from the
 * client's pool, runs the transfer and collects a Response through the callbacks. The pool is
 * guarded by a mutex that is not held during a transfer, so requests can overlap. Details of a
 * failure are kept per thread: read LastError on the thread that made the call, before its next
 * request.
 */
#include "robot-libs/s3/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <pugixml.hpp>

#include "robot-libs/configure/deployment.h"
#include "robot-libs/s3/replies.h"
#include "robot-libs/s3/sigv4.h"

namespace tallowin::s3 {
namespace {

// Do replaces this after a transfer, so a later success on the same thread wipes the details of an
// earlier failure.
thread_local RequestError last_error;

// The once flag keeps clients created on several threads at the same moment from running libcurl's
// global set-up concurrently.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A variable that is set but empty counts as unset, so the lower-case name still gets its turn.
std::string Env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

// Turns "store:9000" into "store" and "[::1]:9000" into "::1". An IPv6 address needs its brackets,
// because without them the last colon is taken for the start of a port.
std::string HostOnly(const std::string& host_port) {
  if (!host_port.empty() && host_port[0] == '[') {
    size_t end = host_port.find(']');
    return end == std::string::npos ? host_port : host_port.substr(1, end - 1);
  }
  size_t colon = host_port.rfind(':');
  return colon == std::string::npos ? host_port : host_port.substr(0, colon);
}

bool IsLoopback(const std::string& host) {
  std::string h = host;
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
  return h == "localhost" || h.ends_with(".localhost") || h.starts_with("127.") || h == "::1";
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& v) {
  size_t b = v.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = v.find_last_not_of(" \t\r\n");
  return v.substr(b, e - b + 1);
}

std::string Describe(const std::string& op, const std::string& bucket, const std::string& key) {
  return op + " " + bucket + "/" + key;
}

}  // namespace

struct Client::Request {
  Request(std::string op_, std::string method_, std::string bucket_, std::string key_)
      : op(std::move(op_)), method(std::move(method_)), bucket(std::move(bucket_)), key(std::move(key_)) {}
  std::string op;  // for error texts: "HeadObject", ...
  std::string method;
  std::string bucket;
  std::string key;
  std::vector<std::pair<std::string, std::string>> query;
  std::map<std::string, std::string> headers;  // lower-case names
  // A view, not a copy: the bytes must stay alive until Do returns.
  std::string_view body;
  // Kept apart from body.empty() because some requests, such as CopyObject, carry an empty body;
  // Do then gives curl an explicit length of zero.
  bool has_body = false;
  const Sink* sink = nullptr;
};

struct Client::Response {
  long status = 0;
  std::map<std::string, std::string> headers;
  // Receives what does not go to a sink: XML answers, and error bodies even when the request has a
  // sink.
  std::string body;
  int64_t delivered = 0;
  // Tells a transfer ended by the sink from a network failure, since curl reports both as a failed
  // perform.
  bool sink_stopped = false;
  Error error;
};

Result<std::unique_ptr<Client>> Client::New(ClientOptions options) {
  GlobalInit();
  std::string ep = Trim(options.endpoint);
  std::string scheme = options.disable_ssl ? "http" : "https";
  if (size_t p = ep.find("://"); p != std::string::npos) {
    scheme = Lower(ep.substr(0, p));
    ep = ep.substr(p + 3);
    if (scheme != "http" && scheme != "https") {
      return Errorf("object storage endpoint %s: unsupported scheme %s", options.endpoint.c_str(), scheme.c_str());
    }
  }
  while (!ep.empty() && ep.back() == '/') ep.pop_back();
  if (ep.empty()) return Error("object storage endpoint is empty");
  // What remains is used both as the signed host header and as the authority of each URL, so a
  // path, query or user part cannot be carried in it.
  if (ep.find_first_of("/?#@ \t") != std::string::npos) {
    return Errorf("object storage endpoint %s: only scheme, host and port may be given", options.endpoint.c_str());
  }
  // Only https needs certificates; a plain http client can be created without a bundle being
  // found.
  if (options.ca_bundle.empty() && scheme == "https") {
    auto ca = configure::CaBundlePath();
    if (!ca.ok()) return ca.error();
    options.ca_bundle = *ca;
  }
  // The deployment's limits are looked up only if at least one timeout was not given, and a
  // positive value from the caller is kept.
  if (options.connect_timeout <= 0 || options.stall_timeout <= 0) {
    auto limits = configure::GetHttpTimeouts();
    if (!limits.ok()) return limits.error();
    if (options.connect_timeout <= 0) options.connect_timeout = limits->connect_seconds;
    if (options.stall_timeout <= 0) options.stall_timeout = limits->stall_seconds;
  }
  std::unique_ptr<Client> c(new Client(std::move(options)));
  c->scheme_ = scheme;
  c->host_ = ep;
  std::string no_proxy = Env("NO_PROXY", "no_proxy");
  c->no_proxy_ = no_proxy.empty() ? "localhost,127.0.0.0/8,::1" : no_proxy + ",localhost,127.0.0.0/8,::1";
  // A loopback store leaves proxy_ empty, which Do passes on to curl as "no proxy".
  if (!IsLoopback(HostOnly(ep))) {
    c->proxy_ = scheme == "https" ? Env("HTTPS_PROXY", "https_proxy") : Env("HTTP_PROXY", "http_proxy");
  }
  return c;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

// Frees the idle handles only, so requests on this client must have finished before it is
// destroyed.
Client::~Client() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

// Takes the most recently returned handle, or makes a new one outside the lock when none is idle.
// The result is nullptr if curl cannot make one.
void* Client::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

// Handles go back with their open connections, so later requests can reuse them. The pool grows to
// the largest number of requests that ran at the same time.
void Client::Release(void* handle) {
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(handle);
}

RequestError Client::LastError() { return last_error; }

namespace {

// Pointers into the locals of one Do call, valid only while curl_easy_perform runs.
struct Transfer {
  CURL* curl;
  const Sink* sink;
  std::map<std::string, std::string>* headers;
  std::string* body;
  int64_t* delivered;
  bool* stopped;
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  AddHeaderLine(std::string_view(data, size * n), t->headers);
  // Any other count would make curl abort the transfer.
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // The status line arrives before the body, so the code is known here. Only a 2xx body reaches
  // the sink; the XML of a 404, for example, is collected in body so that Do can extract the error
  // code and the sink never mistakes it for object data.
  if (t->sink != nullptr && *t->sink && status >= 200 && status < 300) {
    if (!(*t->sink)(data, len)) {
      *t->stopped = true;
      // Accepting fewer bytes than were offered makes curl end the transfer with a write error.
      return 0;
    }
    *t->delivered += static_cast<int64_t>(len);
    return len;
  }
  t->body->append(data, len);
  return len;
}

}  // namespace

Client::Response Client::Do(Request& req) {
  Response resp;
  // This encoded path goes into both the signature and the URL; the store checks the signature
  // against what it receives, so the two must match byte for byte.
  std::string path = "/" + UriEncode(req.bucket, false);
  if (!req.key.empty()) path += "/" + UriEncode(req.key, true);
  std::string payload_hash = HexSha256(req.body);
  req.headers["host"] = host_;
  req.headers["x-amz-date"] = AmzDateNow();
  req.headers["x-amz-content-sha256"] = payload_hash;

  SigningInput sign;
  sign.method = req.method;
  sign.path = path;
  sign.query = req.query;
  for (const auto& [k, v] : req.headers) {
    // Headers such as range, if-match and content-type are sent but not signed, while the host and
    // the x-amz- group, metadata and copy source included, are covered by the signature.
    if (k == "host" || k.starts_with("x-amz-")) sign.headers[k] = v;
  }
  sign.payload_hash = payload_hash;
  sign.amz_date = req.headers["x-amz-date"];
  sign.region = options_.region;
  sign.access_key = options_.access_key;
  sign.secret_key = options_.secret_key;
  // Added after signing because it is computed from the other headers.
  req.headers["authorization"] = Authorization(sign);

  std::string url = scheme_ + "://" + host_ + path;
  // The URL uses the canonical form of the query, in keeping with the signed input.
  std::string q = CanonicalQuery(req.query);
  if (!q.empty()) url += "?" + q;

  CURL* curl = static_cast<CURL*>(Acquire());
  if (curl == nullptr) {
    resp.error = Error("s3: cannot make an HTTP handle");
    return resp;
  }
  // A pooled handle still has the options of its last request, including pointers to that call's
  // locals. The reset drops them but keeps open connections.
  curl_easy_reset(curl);
  curl_slist* hdrs = nullptr;
  for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
  // A name with nothing after the colon removes the header curl would add by itself. Without this
  // one, a large upload could wait for a "100 Continue" before its body is sent.
  hdrs = curl_slist_append(hdrs, "Expect:");
  // Otherwise curl labels a body given through POSTFIELDS as form data.
  if (!req.headers.contains("content-type")) hdrs = curl_slist_append(hdrs, "Content-Type:");
  hdrs = curl_slist_append(hdrs, "Accept:");

  Transfer t{curl, req.sink, &resp.headers, &resp.body, &resp.delivered, &resp.sink_stopped};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // A store that takes the connection and then stays silent must not hold
  // the command for good; a slow but moving transfer may take its time.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout);
  // Together with the next option this ends a transfer that stays below one byte per second for
  // stall_timeout seconds; with 30, half a minute of silence is an error.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stall_timeout);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hdrs);
  // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty string is meaningful here: it stops curl from reading the proxy variables of the
  // environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Asks for no compression and leaves the body undecoded, so the bytes delivered are those stored
  // and byte ranges keep their meaning.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  if (scheme_ == "https") {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_bundle.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  // HEAD needs NOBODY, since with a mere custom method name curl would wait for the body that the
  // headers announce.
  if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.has_body) {
      // Curl keeps this pointer without copying, so the body must outlive the perform call.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
  }
  CURLcode rc = curl_easy_perform(curl);
  // Must precede Release, after which another thread may take the handle and reset it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  curl_slist_free_all(hdrs);
  Release(curl);

  std::string what = Describe(req.op, req.bucket, req.key);
  last_error = RequestError{};
  if (rc != CURLE_OK) {
    // Zero if no reply arrived, but a real code such as 206 if the sink stopped a transfer that
    // had begun.
    last_error.status = resp.status;
    if (resp.sink_stopped) {
      resp.error = Errorf("s3 %s: the transfer was stopped", what.c_str());
    } else {
      resp.error = Errorf("s3 %s: %s", what.c_str(), error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc));
    }
    return resp;
  }
  // Redirects end up here too, because curl is not told to follow them.
  if (resp.status < 200 || resp.status >= 300) {
    std::string code, message;
    ParseErrorBody(resp.body, &code, &message);
    last_error.status = resp.status;
    last_error.code = code;
    // The usual case for HEAD, whose replies have no body: a missing object is reported by its
    // status alone.
    if (code.empty()) {
      resp.error = Errorf("s3 %s: status %ld", what.c_str(), resp.status);
    } else {
      resp.error = Errorf("s3 %s: %s: %s (status %ld)", what.c_str(), code.c_str(), message.c_str(), resp.status);
    }
    return resp;
  }
  // Some answers report a failure inside a 200 (a completion that failed).
  if (!resp.body.empty() && req.sink == nullptr) {
    std::string code, message;
    ParseErrorBody(resp.body, &code, &message);
    if (!code.empty()) {
      last_error.status = resp.status;
      last_error.code = code;
      resp.error = Errorf("s3 %s: %s: %s", what.c_str(), code.c_str(), message.c_str());
    }
  }
  return resp;
}

namespace {

std::string Header(const std::map<std::string, std::string>& h, const std::string& name) {
  auto it = h.find(name);
  return it == h.end() ? "" : it->second;
}

// Lower-casing keeps to the map's rule for names: "Robot" becomes "x-amz-meta-robot". Keys that
// differ only in case collapse into one header, and the last in map order wins.
void AddMetadata(std::map<std::string, std::string>& headers, const std::map<std::string, std::string>& metadata) {
  for (const auto& [k, v] : metadata) headers["x-amz-meta-" + Lower(k)] = v;
}

}  // namespace

// With an empty version_id the query is left out and the store answers for the current version.
Result<HeadResult> Client::HeadObject(const std::string& bucket, const std::string& key,
                                      const std::string& version_id) {
  Request req{"HeadObject", "HEAD", bucket, key};
  if (!version_id.empty()) req.query.emplace_back("versionId", version_id);
  Response resp = Do(req);
  if (resp.error) return resp.error;
  return HeadFromHeaders(resp.headers);
}

Result<Client::PutResult> Client::PutObject(const std::string& bucket, const std::string& key, std::string_view body,
                                            const std::map<std::string, std::string>& metadata) {
  Request req{"PutObject", "PUT", bucket, key};
  req.body = body;
  req.has_body = true;
  req.headers["content-type"] = "application/octet-stream";
  AddMetadata(req.headers, metadata);
  Response resp = Do(req);
  if (resp.error) return resp.error;
  // Either text is empty if the store did not send that header, as with the version id on a bucket
  // without versioning.
  return PutResult{Header(resp.headers, "etag"), Header(resp.headers, "x-amz-version-id")};
}

Result<int64_t> Client::GetObjectRange(const std::string& bucket, const std::string& key, int64_t first, int64_t last,
                                       const std::string& if_match, const Sink& sink) {
  Request req{"GetObject", "GET", bucket, key};
  // Both ends are inclusive: first 0 and last 1023 ask for 1024 bytes.
  req.headers["range"] = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  if (!if_match.empty()) req.headers["if-match"] = if_match;
  req.sink = &sink;
  Response resp = Do(req);
  if (resp.error) return resp.error;
  // Counts the bytes the sink accepted, which can be fewer than requested when the object ends
  // before last.
  return resp.delivered;
}

// The returned id ties together the calls that follow: UploadPart or UploadPartCopy for the data,
// then CompleteMultipartUpload, or AbortMultipartUpload to give up.
Result<std::string> Client::CreateMultipartUpload(const std::string& bucket, const std::string& key,
                                                  const std::map<std::string, std::string>& metadata) {
  Request req{"CreateMultipartUpload", "POST", bucket, key};
  req.query.emplace_back("uploads", "");
  req.has_body = true;
  req.headers["content-type"] = "application/octet-stream";
  AddMetadata(req.headers, metadata);
  Response resp = Do(req);
  if (resp.error) return resp.error;
  return XmlValue(resp.body, "InitiateMultipartUploadResult", "UploadId", Describe(req.op, bucket, key));
}

Result<std::string> Client::UploadPart(const std::string& bucket, const std::string& key, const std::string& upload_id,
                                       int part_number, std::string_view body) {
  Request req{"UploadPart", "PUT", bucket, key};
  req.query.emplace_back("partNumber", std::to_string(part_number));
  req.query.emplace_back("uploadId", upload_id);
  req.body = body;
  req.has_body = true;
  req.headers["content-type"] = "application/octet-stream";
  Response resp = Do(req);
  if (resp.error) return resp.error;
  // The caller must keep this tag with its part number, because CompleteMultipartUpload lists
  // both.
  return Header(resp.headers, "etag");
}

Result<std::string> Client::CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                                    const std::string& upload_id,
                                                    const std::vector<CompletedPart>& parts) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CompleteMultipartUpload");
  root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  // Parts are written in the order given, without sorting; S3 expects ascending part numbers.
  for (const auto& p : parts) {
    pugi::xml_node part = root.append_child("Part");
    part.append_child("ETag").text().set(p.etag.c_str());
    part.append_child("PartNumber").text().set(p.part_number);
  }
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } w;
  doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
  Request req{"CompleteMultipartUpload", "POST", bucket, key};
  req.query.emplace_back("uploadId", upload_id);
  // The request only views this text, so the writer has to live until Do returns.
  req.body = w.out;
  req.has_body = true;
  req.headers["content-type"] = "application/xml";
  Response resp = Do(req);
  if (resp.error) return resp.error;
  return Header(resp.headers, "x-amz-version-id");
}

Error Client::AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& upload_id) {
  Request req{"AbortMultipartUpload", "DELETE", bucket, key};
  req.query.emplace_back("uploadId", upload_id);
  return Do(req).error;
}

// Bucket "data", key "log" and version "v1" give "/data/log?versionId=v1". The parts are encoded
// separately so that the question mark before the version stays a literal separator.
std::string Client::CopySource(const std::string& bucket, const std::string& key, const std::string& version_id) {
  std::string src = "/" + UriEncode(bucket, false) + "/" + UriEncode(key, true);
  if (!version_id.empty()) src += "?versionId=" + UriEncode(version_id, false);
  return src;
}

// The request is addressed to the destination and the source travels in a signed header, so the
// object's bytes do not pass through this client.
Error Client::CopyObject(const std::string& src_bucket, const std::string& src_key, const std::string& version_id,
                         const std::string& dst_bucket, const std::string& dst_key) {
  Request req{"CopyObject", "PUT", dst_bucket, dst_key};
  req.headers["x-amz-copy-source"] = CopySource(src_bucket, src_key, version_id);
  req.has_body = true;
  Response resp = Do(req);
  return resp.error;
}

Result<std::string> Client::UploadPartCopy(const std::string& src_bucket, const std::string& src_key,
                                           const std::string& version_id, const std::string& dst_bucket,
                                           const std::string& dst_key, const std::string& upload_id, int part_number,
                                           int64_t first, int64_t last) {
  Request req{"UploadPartCopy", "PUT", dst_bucket, dst_key};
  req.query.emplace_back("partNumber", std::to_string(part_number));
  req.query.emplace_back("uploadId", upload_id);
  req.headers["x-amz-copy-source"] = CopySource(src_bucket, src_key, version_id);
  req.headers["x-amz-copy-source-range"] = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  req.has_body = true;
  Response resp = Do(req);
  if (resp.error) return resp.error;
  // Unlike UploadPart, the tag comes from the XML body and not from a header. An error document
  // sent with status 200 has already been caught by Do.
  return XmlValue(resp.body, "CopyPartResult", "ETag", Describe(req.op, dst_bucket, dst_key));
}

}  // namespace tallowin::s3
