// Object storage for the tests, on 127.0.0.1: the S3-protocol server of the
// npm package s3rver in a process of its own, and a small S3 server of the
// tests' own for what s3rver lacks (part copies, aborts, version ids) and for
// faults (a failed part, a cut body, an object that changes mid-download).
// Key pairs are made at random per server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pki.h"

namespace tallowin::testing::s3 {

// n counts characters, not bytes. The generator is shared by all callers, hence the lock around
// its use.
inline std::string RandomHex(size_t n) {
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard<std::mutex> lock(mu);
  std::string s;
  for (size_t i = 0; i < n; i++) s += "0123456789abcdef"[rng() % 16];
  return s;
}

// Gives 32 characters for MD5's 16 bytes, in lower case as S3 writes its ETags.
inline std::string Md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
  std::string out;
  // Two digits and the terminating zero.
  char b[3];
  for (unsigned int i = 0; i < len; ++i) {
    unsigned char c = md[i];
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// A file that cannot be opened reads as "".
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
  // The temporary stream is destroyed at the end of this statement, so the data is flushed before
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Bytes that do not repeat in any short period.
inline std::string Pattern(size_t n, uint64_t seed = 1) {
  std::string s(n, '\0');
  // The generator's sequence is fixed by the C++ standard, so the same seed and length give the
  // same bytes in every run.
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    // The last step copies only what is left: for n = 10 it writes 8 bytes, then 2.
    std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
  }
  return s;
}

// Runs a program and waits for it; standard output and error captured together.
inline int RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::string* output = nullptr) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    // These are added to the inherited environment and replace variables of the same name; nothing
    // else is removed.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  // Output is read to its end before waitpid. In the other order a child with more output than the
  // pipe holds would block, and the wait would not return.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output != nullptr) *output = out;
  // A program that cannot be started gives 127, and one ended by signal 15 gives 143. The -1 above
  // means the pipe could not be made.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// s3rver (tests/node) with a fresh key pair and the given buckets.
class S3rver {
 public:
  // With a PKI the server speaks HTTPS with its server certificate.
  explicit S3rver(const std::vector<std::string>& buckets, const Pki* tls = nullptr)
      : ak_("AK" + RandomHex(14)), sk_(RandomHex(40)) {
    std::string dir = std::string(TALLOWIN_SOURCE_DIR) + "/tests/node";
    // Checked before the fork, so a missing package is reported as such and not as a server that
    // failed to start.
    if (::access((dir + "/node_modules/s3rver").c_str(), F_OK) != 0) {
      throw std::runtime_error("s3rver is not installed: run scripts/setup");
    }
    std::string data = MakeTempDir("s3rver");
    std::string list;
    // Joined by commas: buckets a and b are passed as "a,b".
    for (const auto& b : buckets) list += (list.empty() ? "" : ",") + b;
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipefd[1], 1);
      ::close(pipefd[0]);
      ::setenv("S3_AK", ak_.c_str(), 1);
      ::setenv("S3_SK", sk_.c_str(), 1);
      ::setenv("S3_DIR", data.c_str(), 1);
      ::setenv("S3_BUCKETS", list.c_str(), 1);
      if (tls != nullptr) {
        ::setenv("S3_CERT", tls->server_cert_path.c_str(), 1);
        ::setenv("S3_KEY", tls->server_key_path.c_str(), 1);
      }
      if (::chdir(dir.c_str()) != 0) _exit(126);
      ::execlp("node", "node", "s3rver.mjs", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(pipefd[1]);
    // Read one byte at a time up to the newline, which blocks until the server reports itself
    // ready. If node exits first, the pipe ends and the short line fails the check below.
    std::string line;
    char c;
    while (::read(pipefd[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipefd[0]);
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error("s3rver did not start: " + line);
    // The number follows the six characters of "READY ", so "READY 4568" gives port 4568.
    port_ = std::stoi(line.substr(6));
  }
  ~S3rver() {
    // The wait after the signal reaps the child, so no zombie process stays behind in the test
    // run.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Host and port only; the caller chooses the scheme, depending on whether a PKI was passed.
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::string& ak() const { return ak_; }
  const std::string& sk() const { return sk_; }

 private:
  std::string ak_, sk_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The tests' own S3 server: plain HTTP/1.1 on 127.0.0.1, objects in memory,
// every version kept, requests logged.
class MiniS3 {
 public:
  struct Logged {
    std::string method, key, query;              // key: "bucket/key" decoded
    std::map<std::string, std::string> headers;  // lower-case names
  };
  // Set as a whole through SetFaults, so a fault not named in the new value is switched off.
  struct Faults {
    int fail_part = 0;  // UploadPart/UploadPartCopy of this part number answers 500
    // Part uploads counted from 1 since the faults were set:
    // `fail_parts_count` of them from number `fail_parts_from` on answer 500.
    int fail_parts_from = 0, fail_parts_count = 0;
    bool cut_body = false;                       // GET sends half of its body, then closes
    bool change_after_first_get = false;         // the object gets a new version after the first GET
    std::map<std::string, int64_t> head_length;  // HEAD reports this length for "bucket/key"
  };

  MiniS3() : ak_("AK" + RandomHex(14)), sk_(RandomHex(40)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one and servers of parallel tests do not
    // collide; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) {
      throw std::runtime_error("MiniS3: cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is listening and the port is known, since the thread uses this
    // object's members at once.
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~MiniS3() {
    // Set before the socket is shut down, so that the accept call that fails as a result ends its
    // loop instead of trying again.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Joined before the connections are visited: after this no new connection or worker can be
    // added.
    accept_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Shutting a connection down wakes a worker blocked in recv. The lock is released before the
      // joins, because each worker takes it once more on its way out.
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
  }

  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& ak() const { return ak_; }
  const std::string& sk() const { return sk_; }

  // Goes straight into the store: the call is not logged, carries no metadata and meets no faults.
  // Putting the same key again adds a version.
  void Put(const std::string& bucket_key, const std::string& data) {
    std::lock_guard<std::mutex> lock(mu_);
    NewVersion(bucket_key, data, {});
  }
  // The current data of "bucket/key" (or of one version); "" when none.
  std::string Data(const std::string& bucket_key, const std::string& version = "") {
    std::lock_guard<std::mutex> lock(mu_);
    auto* v = Find(bucket_key, version);
    // An object with no bytes also gives ""; Objects tells the two cases apart.
    return v ? v->data : "";
  }
  std::map<std::string, std::string> Metadata(const std::string& bucket_key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto* v = Find(bucket_key, "");
    return v ? v->meta : std::map<std::string, std::string>{};
  }
  std::string CurrentVersion(const std::string& bucket_key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto* v = Find(bucket_key, "");
    return v ? v->id : "";
  }
  std::vector<Logged> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, so a test can look through it while requests still arrive.
    return log_;
  }
  std::vector<Logged> Log(const std::string& method, const std::string& query_part) {
    std::vector<Logged> out;
    // Takes its entries from Log(), which does the locking; holding mu_ here as well would
    // deadlock, as the mutex is not recursive. An empty query_part matches every request of the
    // method.
    for (auto& l : Log()) {
      if (l.method == method && l.query.find(query_part) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  // An id is dropped on completion and on abort, so what is left here are the uploads a client has
  // not ended.
  std::set<std::string> OpenUploads() {
    std::lock_guard<std::mutex> lock(mu_);
    std::set<std::string> s;
    for (auto& [id, u] : uploads_) s.insert(id);
    return s;
  }
  // Every object stored, "bucket/key" with its current data.
  std::map<std::string, std::string> Objects() {
    std::lock_guard<std::mutex> lock(mu_);
    std::map<std::string, std::string> out;
    for (auto& [k, v] : objects_) {
      if (!v.empty()) out[k] = v.back().data;
    }
    return out;
  }
  int Aborted() {
    std::lock_guard<std::mutex> lock(mu_);
    return aborted_;
  }
  void SetFaults(Faults f) {
    std::lock_guard<std::mutex> lock(mu_);
    faults_ = std::move(f);
    // Counting starts anew, so fail_parts_from refers to the part uploads after this call.
    part_calls_ = 0;
  }

 private:
  struct Version {
    std::string id, data, etag;
    std::map<std::string, std::string> meta;
  };
  struct Upload {
    std::string bucket_key;
    // Ordered by part number, so joining the parts needs no sorting, whatever order they arrived
    // in.
    std::map<int, std::string> parts;
    std::map<std::string, std::string> meta;
  };
  struct Req {
    std::string method, key, query;
    std::map<std::string, std::string> q, headers;
    std::string body;
  };
  struct Resp {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
    // Serve sends half of the body and then closes the connection.
    bool cut = false;
  };

  static std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
      // An escape needs two characters after the sign, so "a%20b" becomes "a b" while a lone "%2"
      // at the end is kept as it stands.
      if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }
  static std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string Etag(const std::string& data) { return "\"" + Md5Hex(data) + "\""; }

  // The caller must hold mu_. An empty version means the current one, which is the last in the
  // list. The pointer leads into a vector and may dangle once another version of the same key is
  // added.
  Version* Find(const std::string& bk, const std::string& version) {
    auto it = objects_.find(bk);
    if (it == objects_.end() || it->second.empty()) return nullptr;
    if (version.empty()) return &it->second.back();
    for (auto& v : it->second) {
      if (v.id == version) return &v;
    }
    return nullptr;
  }
  Version& NewVersion(const std::string& bk, std::string data, std::map<std::string, std::string> meta,
                      std::string etag = "") {
    Version v;
    // The counter is shared by all objects: if the first write to one key makes v1, the first
    // write to another makes v2.
    v.id = "v" + std::to_string(++versions_);
    // Completed multipart uploads pass an ETag of their own; otherwise it is the MD5 of the data.
    v.etag = etag.empty() ? Etag(data) : etag;
    v.data = std::move(data);
    v.meta = std::move(meta);
    objects_[bk].push_back(std::move(v));
    return objects_[bk].back();
  }
  static Resp Fail(int status, const std::string& code) {
    Resp r;
    r.status = status;
    r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + code +
             "</Message></Error>";
    return r;
  }
  static std::map<std::string, std::string> MetaOf(const Req& req) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : req.headers) {
      // The prefix is 11 characters long, so "x-amz-meta-owner" is stored as "owner". GET and HEAD
      // put the prefix back.
      if (k.rfind("x-amz-meta-", 0) == 0) m[k.substr(11)] = v;
    }
    return m;
  }
  // The version a copy source ("/bucket/key?versionId=v") names, or nullptr.
  Version* SourceVersion(const Req& req) {
    // Callers check that the header is there, since at() throws when it is not.
    std::string src = req.headers.at("x-amz-copy-source");
    std::string version;
    // Split at the question mark before decoding, so that an encoded "%3F" in a key is not taken
    // for the start of the query. "/b/a%20c?versionId=v2" names version v2 of "b/a c".
    if (size_t q = src.find('?'); q != std::string::npos) {
      std::string qs = src.substr(q + 1);
      if (qs.rfind("versionId=", 0) == 0) version = Decode(qs.substr(10));
      src = src.substr(0, q);
    }
    src = Decode(src);
    if (!src.empty() && src[0] == '/') src = src.substr(1);
    return Find(src, version);
  }

  Resp Handle(const Req& req) {
    // Held for the whole request, so requests on different connections take effect one after
    // another and the pointers from Find stay valid.
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before anything is decided, so requests that are answered with an error appear too.
    log_.push_back(Logged{req.method, req.key, req.query, req.headers});
    auto has = [&](const char* k) { return req.q.count(k) > 0; };
    // The multipart requests are told apart by their query and must be tested before the plain PUT
    // below, which would otherwise take a part for a whole object.
    if (req.method == "POST" && has("uploads")) {
      std::string id = "up" + RandomHex(12);
      // Metadata arrives only with this first request, so it is kept until completion creates the
      // object.
      uploads_[id] = Upload{req.key, {}, MetaOf(req)};
      Resp r;
      r.body =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
          "<UploadId>" +
          id + "</UploadId></InitiateMultipartUploadResult>";
      return r;
    }
    if (req.method == "PUT" && has("uploadId")) {
      auto u = uploads_.find(req.q.at("uploadId"));
      if (u == uploads_.end()) return Fail(404, "NoSuchUpload");
      int n = std::stoi(req.q.at("partNumber"));
      // Answered before the counter moves, so these failures do not count towards fail_parts_from.
      if (faults_.fail_part == n) return Fail(500, "InternalError");
      ++part_calls_;
      // With fail_parts_from = 2 and fail_parts_count = 2, calls 2 and 3 fail and call 4 succeeds.
      // A retry is a call of its own. The default count of 0 makes the range empty.
      if (part_calls_ >= faults_.fail_parts_from && part_calls_ < faults_.fail_parts_from + faults_.fail_parts_count) {
        return Fail(500, "InternalError");
      }
      Resp r;
      if (req.headers.count("x-amz-copy-source")) {
        auto* v = SourceVersion(req);
        if (v == nullptr) return Fail(404, "NoSuchKey");
        std::string range =
            req.headers.count("x-amz-copy-source-range") ? req.headers.at("x-amz-copy-source-range") : "";
        std::string part = v->data;
        if (range.rfind("bytes=", 0) == 0) {
          // stoll stops at the dash, so "bytes=5-9" gives a = 5 and b = 9. Both ends are included,
          // which makes 5 bytes; an end past the data is cut to the last byte.
          int64_t a = std::stoll(range.substr(6)), b = std::stoll(range.substr(range.find('-') + 1));
          part = a < static_cast<int64_t>(v->data.size())
                     ? v->data.substr(a, std::min<int64_t>(b, v->data.size() - 1) - a + 1)
                     : "";
        }
        // Sending a part number again replaces the earlier data. For a copied part the ETag goes
        // into the XML body, for an uploaded one into a header, as clients of S3 expect.
        u->second.parts[n] = part;
        r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CopyPartResult><ETag>" + Etag(part) +
                 "</ETag></CopyPartResult>";
      } else {
        u->second.parts[n] = req.body;
        r.headers["ETag"] = Etag(req.body);
      }
      return r;
    }
    if (req.method == "POST" && has("uploadId")) {
      auto u = uploads_.find(req.q.at("uploadId"));
      if (u == uploads_.end()) return Fail(404, "NoSuchUpload");
      // Only the presence of a part entry is checked. The object is built from the parts stored
      // under the upload, not from the list in the request.
      if (req.body.find("<Part>") == std::string::npos) return Fail(400, "MalformedXML");
      std::string data, md5s;
      for (auto& [n, p] : u->second.parts) {
        data += p;
        md5s += Md5Hex(p);
      }
      // A digest over the parts' digests, followed by their number, so three parts end in "-3". It
      // differs from the MD5 of the data, as ETags of multipart objects do in S3.
      std::string etag = "\"" + Md5Hex(md5s) + "-" + std::to_string(u->second.parts.size()) + "\"";
      auto& v = NewVersion(u->second.bucket_key, data, u->second.meta, etag);
      // The upload is erased once its key and metadata have been used. A late part or a second
      // completion then gets NoSuchUpload.
      uploads_.erase(u);
      Resp r;
      r.headers["x-amz-version-id"] = v.id;
      r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CompleteMultipartUploadResult><ETag>" + etag +
               "</ETag></CompleteMultipartUploadResult>";
      return r;
    }
    if (req.method == "DELETE" && has("uploadId")) {
      // Only an abort that finds its upload is counted, so repeating it gives 404 and leaves the
      // count alone.
      if (uploads_.erase(req.q.at("uploadId")) == 0) return Fail(404, "NoSuchUpload");
      aborted_++;
      Resp r;
      r.status = 204;
      return r;
    }
    if (req.method == "PUT") {
      Resp r;
      if (req.headers.count("x-amz-copy-source")) {
        auto* v = SourceVersion(req);
        if (v == nullptr) return Fail(404, "NoSuchKey");
        // The copy keeps the source's metadata. Its ETag is computed from the data, so a copy of a
        // multipart object has a plain MD5 without the part count.
        std::string data = v->data;
        auto meta = v->meta;
        auto& nv = NewVersion(req.key, data, meta);
        r.headers["x-amz-version-id"] = nv.id;
        r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CopyObjectResult><ETag>" + nv.etag +
                 "</ETag><LastModified>2026-01-01T00:00:00.000Z</LastModified></CopyObjectResult>";
        return r;
      }
      auto& v = NewVersion(req.key, req.body, MetaOf(req));
      r.headers["ETag"] = v.etag;
      r.headers["x-amz-version-id"] = v.id;
      return r;
    }
    if (req.method == "GET" || req.method == "HEAD") {
      std::string version = req.q.count("versionId") ? req.q.at("versionId") : "";
      auto* v = Find(req.key, version);
      if (v == nullptr) return Fail(404, "NoSuchKey");
      // Compared with the quotes included, as the stored ETag has them. A client that pins the
      // ETag of its first answer gets 412 once the object has changed.
      if (req.headers.count("if-match") && req.headers.at("if-match") != v->etag) {
        return Fail(412, "PreconditionFailed");
      }
      Resp r;
      r.headers["ETag"] = v->etag;
      r.headers["x-amz-version-id"] = v->id;
      for (const auto& [k, val] : v->meta) r.headers["x-amz-meta-" + k] = val;
      if (req.method == "HEAD") {
        auto fake = faults_.head_length.find(req.key);
        // Set here because Serve fills in a missing Content-Length from the body, which is empty
        // for HEAD.
        r.headers["Content-Length"] =
            std::to_string(fake != faults_.head_length.end() ? fake->second : static_cast<int64_t>(v->data.size()));
        return r;
      }
      std::string body = v->data;
      if (req.headers.count("range")) {
        std::string range = req.headers.at("range");
        int64_t a = std::stoll(range.substr(6)), b = std::stoll(range.substr(range.find('-') + 1));
        // For an object of 10 bytes, "bytes=4-99" is cut to 4-9, which returns 6 bytes and the
        // range "bytes 4-9/10".
        b = std::min<int64_t>(b, static_cast<int64_t>(v->data.size()) - 1);
        body = v->data.substr(a, b - a + 1);
        r.status = 206;
        r.headers["Content-Range"] =
            "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(v->data.size());
      }
      r.body = body;
      r.cut = faults_.cut_body;
      if (faults_.change_after_first_get) {
        // Switches itself off, so the change happens once. This answer still carries the old data,
        // as its body was copied above.
        faults_.change_after_first_get = false;
        std::string changed = v->data;
        // XOR with a value other than 0 is sure to change the byte, so the ETag differs while the
        // length stays the same. An empty object gets a new version with equal data.
        if (!changed.empty()) changed[0] ^= 0x5a;
        auto meta = v->meta;
        NewVersion(req.key, changed, meta);
      }
      return r;
    }
    return Fail(501, "NotImplemented");
  }

  void AcceptLoop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        // A failed accept ends the loop only when the server is stopping; other errors are tried
        // again.
        if (stop_) return;
        continue;
      }
      // Connection and thread are recorded under the lock, so the connection is listed before its
      // worker can remove it at the end of Serve.
      std::lock_guard<std::mutex> lock(mu_);
      conns_.insert(c);
      workers_.emplace_back([this, c] { Serve(c); });
    }
  }

  // Bytes received beyond the line stay in buf, where Serve finds the start of the body or of the
  // next request. False means the connection ended before a full line came.
  static bool ReadLine(int c, std::string& buf, std::string* line) {
    for (;;) {
      size_t p = buf.find("\r\n");
      if (p != std::string::npos) {
        *line = buf.substr(0, p);
        buf.erase(0, p + 2);
        return true;
      }
      char tmp[65536];
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
    }
  }

  void Serve(int c) {
    std::string buf, line;
    // One connection carries many requests, until the client closes it, sending fails or a cut
    // body ends it.
    while (ReadLine(c, buf, &line)) {
      Req req;
      std::istringstream rl(line);
      std::string target;
      rl >> req.method >> target;
      size_t q = target.find('?');
      std::string path = target.substr(0, q);
      req.query = q == std::string::npos ? "" : target.substr(q + 1);
      // "/b/a%20c" gives the key "b/a c". The query was split off first, so an encoded question
      // mark stays part of the key.
      req.key = Decode(path.size() > 1 ? path.substr(1) : "");
      std::istringstream qs(req.query);
      for (std::string kv; std::getline(qs, kv, '&');) {
        size_t eq = kv.find('=');
        // A name without a value, such as "uploads", is stored with "", so Handle can test for its
        // presence.
        req.q[Decode(kv.substr(0, eq))] = eq == std::string::npos ? "" : Decode(kv.substr(eq + 1));
      }
      bool ok = true;
      while ((ok = ReadLine(c, buf, &line)) && !line.empty()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string v = line.substr(colon + 1);
        // For a value made only of spaces the search gives npos, and erase then clears it.
        v.erase(0, v.find_first_not_of(' '));
        // Names are stored in lower case, since HTTP ignores their case and Handle looks them up
        // that way.
        req.headers[Lower(line.substr(0, colon))] = v;
      }
      if (!ok) break;
      // The body's length comes from Content-Length alone; without that header the body is empty.
      size_t len = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
      while (buf.size() < len) {
        char tmp[65536];
        ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) break;
        buf.append(tmp, static_cast<size_t>(n));
      }
      req.body = buf.substr(0, len);
      // Only this request's bytes are removed, so a following one that arrived in the same read is
      // kept.
      buf.erase(0, std::min(len, buf.size()));
      Resp r = Handle(req);
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
      // Computed from the full body even when it will be cut, so the client is promised more than
      // it receives and can notice the loss.
      if (!r.headers.count("Content-Length")) r.headers["Content-Length"] = std::to_string(r.body.size());
      for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
      out += "\r\n";
      if (req.method != "HEAD") out += r.cut ? r.body.substr(0, r.body.size() / 2) : r.body;
      size_t sent = 0;
      while (sent < out.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE could end the
        // test process.
        ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // Closing is what tells the client that the rest of the body will not come.
      if (r.cut) break;
    }
    // Removed and closed under the lock, so the destructor cannot shut down a descriptor number
    // that has already been closed and perhaps reused.
    std::lock_guard<std::mutex> lock(mu_);
    conns_.erase(c);
    ::close(c);
  }

  std::string ak_, sk_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the accepting thread reads it without holding mu_.
  std::atomic<bool> stop_{false};
  std::thread accept_;
  // Guards the connections, the stored objects and uploads, the counters, the faults and the log.
  std::mutex mu_;
  std::set<int> conns_;
  // Threads that have finished stay here until the destructor joins them.
  std::vector<std::thread> workers_;
  // Versions of each "bucket/key" stand oldest first, so the last is the current one.
  std::map<std::string, std::vector<Version>> objects_;
  std::map<std::string, Upload> uploads_;
  int aborted_ = 0;
  int part_calls_ = 0;
  int versions_ = 0;
  Faults faults_;
  std::vector<Logged> log_;
};

// The Debian awscli when present (it shares no code with the tool).
inline std::string AwsCli() { return ::access("/usr/bin/aws", X_OK) == 0 ? "/usr/bin/aws" : "aws"; }

// Credentials come from these variables, and both file settings point into dir, which keeps the
// developer's own AWS configuration out of the tests.
inline std::map<std::string, std::string> AwsEnv(const std::string& ak, const std::string& sk, const std::string& dir) {
  return {{"AWS_ACCESS_KEY_ID", ak},
          {"AWS_SECRET_ACCESS_KEY", sk},
          {"AWS_DEFAULT_REGION", "us-east-1"},
          {"AWS_CONFIG_FILE", dir + "/aws-config"},
          {"AWS_SHARED_CREDENTIALS_FILE", dir + "/aws-credentials"},
          {"AWS_PAGER", ""}};
}

}  // namespace tallowin::testing::s3
