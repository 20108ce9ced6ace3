#include "cli/s3/transfer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/util/time_util.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "robot-libs/log/log.h"

namespace tallowin::cli::s3 {
namespace {

using tallowin::s3::Client;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Errorf("hostname: %s", std::strerror(errno));
  return std::string(buf);
}

}  // namespace

std::string EncodeFieldsInfo(const FieldsInfo& f) {
  nlohmann::ordered_json j;
  j["hostname"] = f.hostname;
  j["s3_server_key"] = f.s3_server_key;
  j["map_id"] = f.map_id;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<FieldsInfo> DecodeFieldsInfo(const std::string& json) {
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded()) return Error("expandFields: not JSON");
  FieldsInfo f;
  if (j.is_null()) return f;
  if (!j.is_object()) return Error("expandFields: not a JSON object");
  for (auto [name, field] : {std::pair{"hostname", &f.hostname}, std::pair{"s3_server_key", &f.s3_server_key},
                             std::pair{"map_id", &f.map_id}}) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return Errorf("expandFields: %s is not a text", name);
    *field = it->get<std::string>();
  }
  return f;
}

meta_backend::Metadata::ObjType ObjTypeOf(const std::string& text) {
  if (text == "ROSBAG") return meta_backend::Metadata::ROSBAG;
  if (text == "PICTURE") return meta_backend::Metadata::PICTURE;
  if (text == "MODEL") return meta_backend::Metadata::MODEL;
  return meta_backend::Metadata::OTHER;
}

Result<std::unique_ptr<Client>> GetS3Client(const S3Token& token) {
  tallowin::s3::ClientOptions o;
  o.access_key = token.AK;
  o.secret_key = token.SK;
  o.endpoint = token.Endpoint;
  o.disable_ssl = true;
  return Client::New(o);
}

Result<UUID> getMachineId(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Errorf("open %s: %s", path.c_str(), std::strerror(errno));
  std::string id;
  std::getline(in, id);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  if (id.size() != 32) return Errorf("invalid machine id %s", id.c_str());
  return UUID::Parse(id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
                     "-" + id.substr(20));
}

Result<std::string> getEnpandFields(const std::string& server_key) {
  auto host = HostName();
  if (!host.ok()) return host.error();
  return EncodeFieldsInfo(FieldsInfo{*host, server_key, ""});
}

Result<S3Token> PrepareUpload(const clients::CallContext& ctx, clients::MetaServiceClient& meta,
                              const std::string& type, const std::string& description,
                              const std::string& server_key, const UUID& meta_id) {
  auto robot = getMachineId();
  if (!robot.ok()) return robot.error();
  auto fields = getEnpandFields(server_key);
  if (!fields.ok()) return fields.error();
  meta_backend::PrepareUploadRequest req;
  auto* m = req.mutable_meta();
  m->set_description(description);
  *m->mutable_robotid() = FromUUID(*robot);
  *m->mutable_metaid() = FromUUID(meta_id);
  *m->mutable_collecttime() = google::protobuf::util::TimeUtil::GetCurrentTime();
  m->set_type(ObjTypeOf(type));
  m->set_s3objkey(meta_id.String() + ".tar.gz");
  m->set_expandfields(*fields);
  req.set_s3serverkey(server_key);
  auto resp = meta.PrepareUpload(ctx, req);
  if (!resp.ok()) return resp.error();
  if (!resp->has_s3token()) return Error("PrepareUpload: the reply carries no s3Token");
  const auto& t = resp->s3token();
  return S3Token{t.ak(), t.sk(), t.endpoint(), t.bucket(), resp->objkey()};
}

Result<std::string> tarFile(const std::string& path, const std::string& archive_name, const std::string& tmp_dir) {
  std::string out_path = tmp_dir + archive_name;
  int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return Errorf("open %s: %s", path.c_str(), std::strerror(errno));
  struct stat st;
  if (::fstat(src, &st) != 0) {
    int e = errno;
    ::close(src);
    return Errorf("stat %s: %s", path.c_str(), std::strerror(e));
  }
  int dst = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (dst < 0) {
    int e = errno;
    ::close(src);
    return Errorf("open %s: %s", out_path.c_str(), std::strerror(e));
  }
  archive* a = archive_write_new();
  archive_entry* entry = archive_entry_new();
  Error err;
  auto fail = [&](const char* what) {
    if (!err) err = Errorf("tar %s: %s: %s", out_path.c_str(), what, archive_error_string(a) ? archive_error_string(a) : "");
  };
  if (archive_write_add_filter_gzip(a) != ARCHIVE_OK || archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
      archive_write_open_fd(a, dst) != ARCHIVE_OK) {
    fail("open");
  }
  if (!err) {
    archive_entry_copy_stat(entry, &st);
    archive_entry_set_pathname(entry, BaseName(path).c_str());
    if (archive_write_header(a, entry) != ARCHIVE_OK) fail("header");
  }
  std::vector<char> buf(1 << 20);
  while (!err) {
    ssize_t got = ::read(src, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = Errorf("read %s: %s", path.c_str(), std::strerror(errno));
      break;
    }
    if (got == 0) break;
    if (archive_write_data(a, buf.data(), static_cast<size_t>(got)) != got) fail("write");
  }
  ::close(src);
  if (archive_write_close(a) != ARCHIVE_OK) fail("close");
  archive_entry_free(entry);
  archive_write_free(a);
  if (::close(dst) != 0 && !err) err = Errorf("close %s: %s", out_path.c_str(), std::strerror(errno));
  if (err) {
    ::unlink(out_path.c_str());
    return err;
  }
  log::Infof("tar finish： %s", out_path);
  return out_path;
}

Result<std::string> MultipartUploadObject(const S3Token& token, tallowin::s3::Reader& reader,
                                          const std::string& source_path, int64_t part_size) {
  auto client = GetS3Client(token);
  if (!client.ok()) return client.error();
  auto host = HostName();
  if (!host.ok()) return host.error();
  tallowin::s3::UploadOptions o;
  o.part_size = part_size;
  o.metadata = {{"robothostname", *host}, {"orgin_file", BaseName(source_path)}};
  o.on_start_failure = [] {
    std::fputs("error occur\n", stdout);
    std::fflush(stdout);
  };
  return tallowin::s3::Upload(**client, token.Bucket, token.ObjKey, reader, o);
}

Error UploadToS3(const std::string& path, const S3Token& token, const std::string& archive_name,
                 const Tuning& tuning) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Errorf("stat %s: %s", path.c_str(), std::strerror(errno));
  std::string send = path;
  std::string archive;
  if (st.st_size >= tuning.pack_threshold) {
    auto packed = tarFile(path, archive_name, tuning.tmp_dir);
    if (!packed.ok()) return packed.error();
    archive = send = *packed;
  }
  Error err;
  int fd = ::open(send.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = Errorf("open %s: %s", send.c_str(), std::strerror(errno));
  } else {
    tallowin::s3::FdReader reader(fd);
    auto version = MultipartUploadObject(token, reader, path, tuning.part_size);
    if (!version.ok()) err = version.error();
    ::close(fd);
  }
  // The archive is ours alone: it goes whether or not the upload succeeded.
  if (!archive.empty()) ::unlink(archive.c_str());
  return err;
}

Result<S3Meta> HeadMetaFromS3(const S3Token& token) {
  auto client = GetS3Client(token);
  if (!client.ok()) return client.error();
  auto head = (*client)->HeadObject(token.Bucket, token.ObjKey);
  if (!head.ok()) return head.error();
  if (head->etag.empty()) return Error("the stored object has no entity tag");
  if (!head->content_length) return Error("the stored object has no content length");
  return S3Meta{head->etag, *head->content_length};
}

Error FinishUplod(const clients::CallContext& ctx, clients::MetaServiceClient& meta, const S3Meta& s3meta,
                  const UUID& meta_id) {
  meta_backend::FinishUplodRequest req;
  *req.mutable_meta()->mutable_metaid() = FromUUID(meta_id);
  req.mutable_meta()->set_etag(s3meta.Etag);
  req.mutable_meta()->set_contentlength(s3meta.ContentLength);
  auto resp = meta.FinishUplod(ctx, req);
  return resp.ok() ? Error() : resp.error();
}

Result<size_t> progressWriter::WriteAt(const char* data, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(writer_, data + done, n - done, offset + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Errorf("write: %s", std::strerror(errno));
    done += static_cast<size_t>(w);
  }
  // Counted under the printing lock, so that the lines only ever go up and
  // the last one printed is the total.
  std::lock_guard<std::mutex> lock(print_mu_);
  int64_t now = written_.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  float pct = size_ > 0 ? static_cast<float>(now) * 100.0f / static_cast<float>(size_) : 100.0f;
  std::printf("File size:%lld downloaded:%lld percentage:%.2f%%\r", static_cast<long long>(size_),
              static_cast<long long>(now), static_cast<double>(pct));
  std::fflush(stdout);
  return done;
}

std::string byteCountDecimal(int64_t b) {
  char buf[64];
  if (b < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(b));
    return buf;
  }
  int64_t div = 1024, exp = 0;
  for (int64_t n = b / 1024; n >= 1024 && exp < 5; n /= 1024) {
    div *= 1024;
    exp++;
  }
  std::snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(b) / static_cast<double>(div), "kMGTPE"[exp]);
  return buf;
}

namespace {

// A temporary file beside path, made only for us.
Result<std::pair<int, std::string>> CreateTemp(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 16; attempt++) {
    std::string tmp = dir + "." + base + "." + UUID::New().String().substr(0, 8) + ".part";
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, tmp};
    if (errno != EEXIST) return Errorf("%s", std::strerror(errno));
  }
  return Error("no free temporary name");
}

Error Fetch(Client& client, const S3Token& token, int fd, int64_t expected_size, const Tuning& tuning) {
  auto head = client.HeadObject(token.Bucket, token.ObjKey);
  if (!head.ok()) return head.error();
  if (!head->content_length) return Error("the object has no content length");
  int64_t total = *head->content_length;
  const std::string etag = head->etag;
  progressWriter writer(fd, expected_size);
  int64_t ranges = (total + tuning.range_size - 1) / tuning.range_size;
  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex err_mu;
  Error first_err;
  auto worker = [&] {
    std::string buf;
    for (;;) {
      int64_t i = next.fetch_add(1);
      if (i >= ranges || stop.load()) return;
      int64_t from = i * tuning.range_size;
      int64_t to = std::min(from + tuning.range_size, total) - 1;
      buf.clear();
      buf.reserve(static_cast<size_t>(to - from + 1));
      auto got = client.GetObjectRange(token.Bucket, token.ObjKey, from, to, etag, [&](const char* d, size_t n) {
        if (buf.size() + n > static_cast<size_t>(to - from + 1)) return false;
        buf.append(d, n);
        return !stop.load();
      });
      Error err;
      if (!got.ok()) {
        err = got.error();
      } else if (buf.size() != static_cast<size_t>(to - from + 1)) {
        err = Errorf("bytes %lld-%lld: got %zu bytes", static_cast<long long>(from), static_cast<long long>(to),
                     buf.size());
      } else if (auto w = writer.WriteAt(buf.data(), buf.size(), from); !w.ok()) {
        err = w.error();
      }
      if (err) {
        std::lock_guard<std::mutex> lock(err_mu);
        if (!first_err) first_err = err;
        stop = true;
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  int n = static_cast<int>(std::min<int64_t>(tuning.concurrency, std::max<int64_t>(ranges, 1)));
  for (int i = 0; i < n; i++) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (first_err) return first_err;
  if (writer.written() != total) {
    return Errorf("got %lld of %lld bytes", static_cast<long long>(writer.written()), static_cast<long long>(total));
  }
  if (ranges > 0) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  return Error();
}

}  // namespace

Error downloadfroms3(const S3Token& token, const std::string& path, int64_t expected_size, const Tuning& tuning) {
  auto tmp = CreateTemp(path);
  if (!tmp.ok()) return Errorf("failed to create file \"%s\", %s", path.c_str(), tmp.error().message().c_str());
  auto [fd, tmp_path] = *tmp;
  std::printf("Starting download, size: %s\n", byteCountDecimal(expected_size).c_str());
  std::fflush(stdout);
  Error err;
  auto client = GetS3Client(token);
  if (!client.ok()) {
    err = client.error();
  } else {
    err = Fetch(**client, token, fd, expected_size, tuning);
  }
  if (::close(fd) != 0 && !err) err = Errorf("close: %s", std::strerror(errno));
  if (!err && ::rename(tmp_path.c_str(), path.c_str()) != 0) {
    err = Errorf("rename to %s: %s", path.c_str(), std::strerror(errno));
  }
  if (err) {
    ::unlink(tmp_path.c_str());
    return Error::Wrap("failed to download file, ", err);
  }
  return Error();
}

}  // namespace tallowin::cli::s3
