/*
 * Moves a record's bytes between local files and object storage and makes the metadata calls
 * around an upload. PrepareUpload yields the S3Token that UploadToS3 and HeadMetaFromS3 need, and
 * the tag and length found by the latter are what FinishUplod reports. A download starts in
 * downloadfroms3, which lets Fetch fill a temporary file and renames it once the content is
 * synced. Fetch's worker threads share a range counter, a stop flag and the first error, and write
 * through one progressWriter on top of one RangeFile.
 */
#include "cli/s3/transfer.h"

#include <fcntl.h>
#include <google/protobuf/util/time_util.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/s3/pack.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/json.h"
#include "robot-libs/utils/temp_file.h"

namespace tallowin::cli::s3 {
namespace {

using tallowin::s3::Client;

// A path without a slash is its own base name, and one that ends in a slash gives "".
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> HostName() {
  char buf[256] = {};
  // The zeroed buffer's last byte is withheld from the call, so the text is terminated even when
  // the name had to be cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return Errorf("hostname: %s", std::strerror(errno));
  return std::string(buf);
}

}  // namespace

// Writes all three keys in this order, empty values included, because ordered_json keeps the order
// of insertion.
std::string EncodeFieldsInfo(const FieldsInfo& f) {
  nlohmann::ordered_json j;
  j["hostname"] = f.hostname;
  j["s3_server_key"] = f.s3_server_key;
  j["map_id"] = f.map_id;
  // Compact output. Bytes that are not valid UTF-8, which a host name or key may hold, are
  // replaced; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// JSON null gives three empty fields, and so does an object without the keys. Unknown keys are
// ignored, but a known key with a value that is neither text nor null fails the whole decode.
Result<FieldsInfo> DecodeFieldsInfo(const std::string& json) {
  nlohmann::json j = ParseWholeJson(json, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Error("expandFields: not JSON");
  FieldsInfo f;
  if (j.is_null()) return f;
  if (!j.is_object()) return Error("expandFields: not a JSON object");
  // The pairs carry pointers into f, so the loop fills the result directly.
  for (auto [name, field] : {std::pair{"hostname", &f.hostname}, std::pair{"s3_server_key", &f.s3_server_key},
                             std::pair{"map_id", &f.map_id}}) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return Errorf("expandFields: %s is not a text", name);
    *field = it->get<std::string>();
  }
  return f;
}

// Case counts and there is no error path: "rosbag" is registered as OTHER.
meta_backend::Metadata::ObjType ObjTypeOf(const std::string& text) {
  if (text == "ROSBAG") return meta_backend::Metadata::ROSBAG;
  if (text == "PICTURE") return meta_backend::Metadata::PICTURE;
  if (text == "MODEL") return meta_backend::Metadata::MODEL;
  return meta_backend::Metadata::OTHER;
}

// Takes only the key pair and the endpoint from the token; bucket and object key are passed with
// each request.
Result<std::unique_ptr<Client>> GetS3Client(const S3Token& token) {
  tallowin::s3::ClientOptions o;
  o.access_key = token.AK;
  o.secret_key = token.SK;
  o.endpoint = token.Endpoint;
  o.disable_ssl = true;
  return Client::New(o);
}

// Takes the first line, strips trailing blanks and carriage returns, and regroups its 32
// characters as 8-4-4-4-12, the usual UUID text, for UUID::Parse.
Result<UUID> getMachineId(const std::string& path) {
  auto file = ReadSmallFile(path, kMaxMachineIdFileSize);
  if (!file.ok()) return file.error();
  // Without a newline find returns npos, and substr then takes the whole text.
  std::string id = file->data.substr(0, file->data.find('\n'));
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  // The fixed offsets below rely on this length: substr(20) would throw on an id shorter than 20
  // characters.
  if (id.size() != 32) return Errorf("invalid machine id %s", id.c_str());
  return UUID::Parse(id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
                     id.substr(20));
}

// An upload knows no map, so map_id stays empty.
Result<std::string> getEnpandFields(const std::string& server_key) {
  auto host = HostName();
  if (!host.ok()) return host.error();
  return EncodeFieldsInfo(FieldsInfo{*host, server_key, ""});
}

// The caller picks meta_id, and the proposed object key is derived from it. The local lookups come
// first, so a machine without a usable id or host name sends no request.
Result<S3Token> PrepareUpload(const clients::CallContext& ctx, clients::MetaServiceClient& meta,
                              const std::string& type, const std::string& description, const std::string& server_key,
                              const UUID& meta_id) {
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
  // Reading an unset message field gives a default instance, so without this test a missing token
  // would turn into one with empty keys.
  if (!resp->has_s3token()) return Error("PrepareUpload: the reply carries no s3Token");
  const auto& t = resp->s3token();
  // The values follow S3Token's declaration order. The object key is the one in the reply, not the
  // one proposed above, and it sits beside the token rather than in it.
  return S3Token{t.ak(), t.sk(), t.endpoint(), t.bucket(), resp->objkey()};
}

namespace {

// The packing progress on standard error, in the download's layout: a line
// per 1 % (and the last), each replacing the one before on a terminal.
class PackProgress {
 public:
  // With size 1000 the step is 10: after a line at 15 packed bytes the next is due at 25. Below
  // 100 bytes the step is held at 1. The call with packed equal to size prints in any case and
  // ends the line.
  void operator()(int64_t packed, int64_t size) {
    int64_t step = std::max<int64_t>(size / 100, 1);
    if (packed != size && packed < next_) return;
    next_ = packed + step;
    // An empty file counts as complete, which also avoids dividing by zero.
    float pct = size > 0 ? static_cast<float>(packed) * 100.0f / static_cast<float>(size) : 100.0f;
    std::fprintf(stderr, "File size:%lld packed:%lld percentage:%.2f%%\r%s", static_cast<long long>(size),
                 static_cast<long long>(packed), static_cast<double>(pct), packed == size ? "\n" : "");
    std::fflush(stderr);
  }

 private:
  // The packed count from which the next line is due; 0 lets the first call print.
  int64_t next_ = 0;
};

Result<std::unique_ptr<ArchiveReader>> OpenArchive(const std::string& path, const std::string& archive_name,
                                                   const std::string& tmp_dir, int threads, bool progress) {
  ArchiveReader::Options o;
  o.threads = threads;
  if (progress) o.progress = PackProgress();
  // The two parts are joined without a separator, so tmp_dir has to end in a slash.
  return ArchiveReader::Open(path, tmp_dir + archive_name, o);
}

}  // namespace

// Drives the same reader as an upload but discards what it reads, since the archive file is the
// result. KeepArchive comes only after a read of 0 has marked the end, so a failed run returns
// without keeping it.
Result<std::string> tarFile(const std::string& path, const std::string& archive_name, const std::string& tmp_dir) {
  auto archive = OpenArchive(path, archive_name, tmp_dir, 0, false);
  if (!archive.ok()) return archive.error();
  std::vector<char> sink(1 << 20);
  for (;;) {
    auto got = (*archive)->Read(sink.data(), sink.size());
    if (!got.ok()) return got.error();
    if (*got == 0) break;
  }
  (*archive)->KeepArchive();
  return (*archive)->archive_path();
}

// Sends whatever the reader yields, so packed and plain files share this path. source_path is used
// only for its base name in the metadata; no bytes are read from it here. Client and host name are
// settled first, and a failure of either sends nothing.
Result<std::string> MultipartUploadObject(const S3Token& token, tallowin::s3::Reader& reader,
                                          const std::string& source_path, std::ostream& out, const Tuning& tuning) {
  auto client = GetS3Client(token);
  if (!client.ok()) return client.error();
  auto host = HostName();
  if (!host.ok()) return host.error();
  tallowin::s3::UploadOptions o;
  o.part_size = tuning.part_size;
  o.parts_in_flight = tuning.parts_in_flight;
  o.metadata = {{"robothostname", *host}, {"orgin_file", BaseName(source_path)}};
  o.on_start_failure = [&out] { out << "error occur\n" << std::flush; };
  return tallowin::s3::Upload(**client, token.Bucket, token.ObjKey, reader, o);
}

// The threshold is inclusive: at the default of 104857600 bytes a file of exactly 100 MiB is
// packed, and one a byte smaller is sent as it is.
Error UploadToS3(const std::string& path, const S3Token& token, const std::string& archive_name, std::ostream& out,
                 const Tuning& tuning) {
  // Checked before anything is sent: a regular file, opened without waiting.
  auto file = OpenReadableFile(path);
  if (!file.ok()) return file.error();
  if (file->status().st_size >= tuning.pack_threshold) {
    // The archive is ours alone: it goes whether or not the upload succeeded.
    auto archive = OpenArchive(path, archive_name, tuning.tmp_dir, tuning.pack_threads, true);
    if (!archive.ok()) return archive.error();
    auto version = MultipartUploadObject(token, **archive, path, out, tuning);
    return version.ok() ? Error() : version.error();
  }
  // The descriptor still belongs to file, which is declared earlier and therefore outlives the
  // reader.
  tallowin::s3::FdReader reader(file->fd());
  auto version = MultipartUploadObject(token, reader, path, out, tuning);
  return version.ok() ? Error() : version.error();
}

// Both values are required because FinishUplod reports both. content_length is tested for
// presence, not for zero, so an empty object passes.
Result<S3Meta> HeadMetaFromS3(const S3Token& token) {
  auto client = GetS3Client(token);
  if (!client.ok()) return client.error();
  auto head = (*client)->HeadObject(token.Bucket, token.ObjKey);
  if (!head.ok()) return head.error();
  if (head->etag.empty()) return Error("the stored object has no entity tag");
  if (!head->content_length) return Error("the stored object has no content length");
  return S3Meta{head->etag, *head->content_length};
}

// Sends just the id, tag and length. Of the reply only success or failure is used.
Error FinishUplod(const clients::CallContext& ctx, clients::MetaServiceClient& meta, const S3Meta& s3meta,
                  const UUID& meta_id) {
  meta_backend::FinishUplodRequest req;
  *req.mutable_meta()->mutable_metaid() = FromUUID(meta_id);
  req.mutable_meta()->set_etag(s3meta.Etag);
  req.mutable_meta()->set_contentlength(s3meta.ContentLength);
  auto resp = meta.FinishUplod(ctx, req);
  return resp.ok() ? Error() : resp.error();
}

// Lack of support for reserving or for direct writes is not an error: the object then works
// through fd alone.
Result<std::unique_ptr<RangeFile>> RangeFile::Open(int fd, int64_t total) {
  // The raw call, not posix_fallocate: where the file system cannot reserve,
  // writing zeros first would only double the work.
  if (total > 0 && ::fallocate(fd, 0, 0, total) != 0) {
    int e = errno;
    // These three mean that the file cannot hold total bytes, so the download fails before any
    // range is requested.
    if (e == ENOSPC || e == EDQUOT || e == EFBIG) return Errorf("%s", std::strerror(e));
    // Otherwise the file system cannot reserve: the writes allocate as they go.
  }
  // A second description of the same file for the direct path (O_DIRECT is a
  // property of the open file, so a dup would not do).
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // A result of -1 is kept as it is; WriteAt and the destructor both test for it.
  int direct = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  return std::unique_ptr<RangeFile>(new RangeFile(fd, direct));
}

RangeFile::~RangeFile() {
  // fd_ stays open because it belongs to the caller.
  if (direct_fd_ >= 0) ::close(direct_fd_);
}

// pwrite takes its own offset, so threads sharing the descriptor do not disturb each other's
// position. Short writes resume at done, and a return of 0 becomes EIO so that the loop cannot
// spin.
int RangeFile::Write(int fd, const char* data, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, data + done, n - done, offset + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

// Splits the data into whole blocks for the direct descriptor and a rest for the page cache. For
// 10000 aligned bytes at offset 8192, 8192 go direct and the last 1808 are written through fd_ at
// offset 16384.
Error RangeFile::WriteAt(const char* data, size_t n, int64_t offset) {
  size_t direct = 0;
  // Direct writes need offset, memory address and length aligned; rounding n down takes care of
  // the length.
  if (direct_fd_ >= 0 && direct_ok_.load() && offset % kAlign == 0 && reinterpret_cast<uintptr_t>(data) % kAlign == 0) {
    direct = n / kAlign * kAlign;
  }
  if (direct > 0) {
    if (int e = Write(direct_fd_, data, direct, offset)) {
      // A file system that takes the descriptor but not the writes: the rest
      // goes through the page cache.
      if (e != EINVAL) return Errorf("write: %s", std::strerror(e));
      // The flag is shared, so later calls from other threads skip the direct attempt too.
      // Resetting direct sends this call's data again from its start, which is harmless because
      // the same bytes land at the same offsets.
      direct_ok_ = false;
      direct = 0;
    }
  }
  // Also ends a call with n of 0, which must not reach sync_file_range: it takes a length of 0 as
  // "to the end of the file".
  if (direct == n) return Error();
  if (int e = Write(fd_, data + direct, n - direct, offset + static_cast<int64_t>(direct))) {
    return Errorf("write: %s", std::strerror(e));
  }
  ::sync_file_range(fd_, offset + static_cast<int64_t>(direct), static_cast<off64_t>(n - direct),
                    SYNC_FILE_RANGE_WRITE);
  return Error();
}

Error RangeFile::Sync() {
  // One fsync covers both descriptors, as they refer to the same file.
  if (::fsync(fd_) != 0) return Errorf("sync: %s", std::strerror(errno));
  return Error();
}

// The write itself runs outside the lock, so threads store their data in parallel and take turns
// only for counting and printing. A failed write adds nothing to the count.
Result<size_t> progressWriter::WriteAt(const char* data, size_t n, int64_t offset) {
  if (Error err = writer_->WriteAt(data, n, offset)) return err;
  // Counted under the printing lock, so that the lines only ever go up and
  // the last one printed is the total.
  std::lock_guard<std::mutex> lock(print_mu_);
  int64_t now = written_.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  float pct = size_ > 0 ? static_cast<float>(now) * 100.0f / static_cast<float>(size_) : 100.0f;
  char line[128];
  int len = std::snprintf(line, sizeof line, "File size:%lld downloaded:%lld percentage:%.2f%%\r",
                          static_cast<long long>(size_), static_cast<long long>(now), static_cast<double>(pct));
  // The line ends in a carriage return, so the next one overwrites it; Fetch adds the final
  // newline.
  out_.write(line, len).flush();
  return n;
}

// 1536 gives "1.5 kB" and 5242880 gives "5.0 MB": the loop runs once for the latter, leaving div
// at 1048576 and exp at 1.
std::string byteCountDecimal(int64_t b) {
  char buf[64];
  if (b < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(b));
    return buf;
  }
  int64_t div = 1024, exp = 0;
  // exp stops at 5, the index of the last letter, where div is 1024^6 and still fits.
  for (int64_t n = b / 1024; n >= 1024 && exp < 5; n /= 1024) {
    div *= 1024;
    exp++;
  }
  std::snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(b) / static_cast<double>(div), "kMGTPE"[exp]);
  return buf;
}

namespace {

// A temporary file beside path, made only for us.
Result<std::unique_ptr<TempFile>> CreateTemp(const std::string& path) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // "/data/a.tar" leads to a name like "/data/.a.tar.1a2b3c4d.part".
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 16; attempt++) {
    auto suffix = UUID::Random();
    if (!suffix) return suffix.error();
    std::string tmp = dir + "." + base + "." + suffix->String().substr(0, 8) + ".part";
    bool taken = false;
    auto file = TempFile::Create(tmp, O_RDWR, 0666, &taken);
    // Only a name already taken is worth another try; other errors would recur and are returned at
    // once.
    if (file.ok() || !taken) return file;
  }
  return Error("no free temporary name");
}

// The folder of path, for syncing the rename.
std::string FolderOf(const std::string& path) {
  // "a.tar" gives ".", and "/a.tar" gives "/" where the plain cut would leave an empty path.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A buffer aligned for the direct path.
class AlignedBuffer {
 public:
  // aligned_alloc wants a size that is a multiple of the alignment, so a capacity of 5000
  // allocates 8192 bytes while only 5000 are used.
  explicit AlignedBuffer(size_t capacity)
      : data_(static_cast<char*>(std::aligned_alloc(
            RangeFile::kAlign, (capacity + RangeFile::kAlign - 1) / RangeFile::kAlign * RangeFile::kAlign))),
        capacity_(capacity) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~AlignedBuffer() { std::free(data_); }
  // A copy would free the same memory twice.
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  // Appends what fits of d; returns how much that was.
  size_t Append(const char* d, size_t n) {
    // A full buffer takes 0 bytes, so the caller has to flush it before appending again or its
    // loop would make no progress.
    size_t k = std::min(n, capacity_ - size_);
    std::memcpy(data_ + size_, d, k);
    size_ += k;
    return k;
  }
  // Drops the first n bytes.
  void Consume(size_t n) {
    // The regions may overlap, hence memmove. Moving the rest to the front also keeps the next
    // write starting at an aligned address.
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
  }
  bool full() const { return size_ == capacity_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t capacity_;
  size_t size_ = 0;
};

// Up to `concurrency` threads fetch one range each at a time and write its
// bytes at their offset as they arrive, a MiB at a time: the connection never
// waits for a whole range to be written.
Error Fetch(Client& client, const S3Token& token, int fd, int64_t expected_size, std::ostream& out,
            const Tuning& tuning) {
  auto head = client.HeadObject(token.Bucket, token.ObjKey);
  if (!head.ok()) return head.error();
  if (!head->content_length) return Error("the object has no content length");
  int64_t total = *head->content_length;
  // Sent with each range request, so that the ranges refer to the object state this head request
  // described.
  const std::string etag = head->etag;
  auto file = RangeFile::Open(fd, total);
  if (!file.ok()) return file.error();
  progressWriter writer(file->get(), expected_size, out);
  // Rounded up: 12582912 bytes in ranges of 5242880 make 3, the last with 2097152 bytes. An empty
  // object has none.
  const int64_t ranges = (total + tuning.range_size - 1) / tuning.range_size;
  // A full MiB is a multiple of kAlign, so a full buffer of that size can go out in whole blocks.
  const size_t chunk = static_cast<size_t>(std::min<int64_t>(tuning.range_size, int64_t{1} << 20));
  // fetch_add hands each range index to exactly one thread.
  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex err_mu;
  Error first_err;
  auto worker = [&] {
    AlignedBuffer buf(chunk);
    for (;;) {
      int64_t i = next.fetch_add(1);
      if (i >= ranges || stop.load()) return;
      int64_t from = i * tuning.range_size;
      // Inclusive, as HTTP byte ranges are, and cut at the object's end for the last range.
      int64_t to = std::min(from + tuning.range_size, total) - 1;
      const size_t want = static_cast<size_t>(to - from + 1);
      // received counts bytes taken from the connection, written those passed to the file; between
      // pieces the buffer holds the difference.
      size_t received = 0, written = 0;
      Error err;
      // Writes the buffer's whole blocks, or all of it at the end of the range
      // (and when it holds no whole block).
      auto flush = [&](bool all) {
        size_t n = buf.size() / RangeFile::kAlign * RangeFile::kAlign;
        // A buffer smaller than one block would otherwise never empty, and the append loop would
        // not end.
        if (all || n == 0) n = buf.size();
        if (n == 0) return true;
        if (auto w = writer.WriteAt(buf.data(), n, from + static_cast<int64_t>(written)); !w.ok()) {
          // The callback can only answer false, so the cause is left in err. It is tested before
          // got below, which lets the write error win over that of the aborted request.
          err = w.error();
          return false;
        }
        written += n;
        buf.Consume(n);
        return true;
      };
      buf.Consume(buf.size());
      auto got = client.GetObjectRange(token.Bucket, token.ObjKey, from, to, etag, [&](const char* d, size_t n) {
        // Comparing with the remainder, before counting, keeps received from passing want.
        if (n > want - received) return false;  // more than the range holds
        received += n;
        while (n > 0) {
          size_t k = buf.Append(d, n);
          d += k;
          n -= k;
          if (buf.full() && !flush(false)) return false;
        }
        // Another thread's failure aborts this request after the current piece.
        return !stop.load();
      });
      if (!err && !got.ok()) {
        err = got.error();
      } else if (!err && received != want) {
        err = Errorf("bytes %lld-%lld: got %zu bytes", static_cast<long long>(from), static_cast<long long>(to),
                     received);
      } else if (!err) {
        // The result needs no test here, because a failure has set err, which is checked next.
        flush(true);
      }
      if (err) {
        std::lock_guard<std::mutex> lock(err_mu);
        // first_err is filled before stop is set, so a worker aborted by stop finds it taken and
        // its own follow-on error is dropped.
        if (!first_err) first_err = err;
        stop = true;
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  // Three ranges with a concurrency of 5 start 3 threads. An empty object still starts one, which
  // finds no range and returns.
  int n = static_cast<int>(std::min<int64_t>(tuning.concurrency, std::max<int64_t>(ranges, 1)));
  for (int i = 0; i < n; i++) pool.emplace_back(worker);
  // The workers refer to locals of this function, so they must end before any return; after that
  // first_err can be read without the lock.
  for (auto& t : pool) t.join();
  if (first_err) return first_err;
  if (writer.written() != total) {
    return Errorf("got %lld of %lld bytes", static_cast<long long>(writer.written()), static_cast<long long>(total));
  }
  // Whole on the disk before it takes the name, so that no crash can leave a
  // file there that only looks complete.
  if (Error err = (*file)->Sync()) return err;
  // Ends the progress line, which an empty object never printed.
  if (ranges > 0) out << "\n" << std::flush;
  return Error();
}

}  // namespace

// The order matters: fetch and sync, close, rename, Keep, then the folder. On an error before Keep
// the temporary file is still TempFile's to remove.
Error downloadfroms3(const S3Token& token, const std::string& path, int64_t expected_size, std::ostream& out,
                     const Tuning& tuning) {
  auto tmp = CreateTemp(path);
  if (!tmp.ok()) return Errorf("failed to create file \"%s\", %s", path.c_str(), tmp.error().message().c_str());
  TempFile& file = **tmp;
  out << "Starting download, size: " << byteCountDecimal(expected_size) << "\n" << std::flush;
  Error err;
  auto client = GetS3Client(token);
  if (!client.ok()) {
    err = client.error();
  } else {
    err = Fetch(**client, token, file.fd(), expected_size, out, tuning);
  }
  // Closing can report a late write error, so it is checked before the rename; an earlier error
  // takes precedence.
  if (Error closed = file.Close(); closed && !err) err = Errorf("close: %s", closed.message().c_str());
  // Replaces an existing file at path in one step, so a reader sees either the old file or the
  // complete new one.
  if (!err && ::rename(file.path().c_str(), path.c_str()) != 0) {
    err = Errorf("rename to %s: %s", path.c_str(), std::strerror(errno));
  }
  if (err) return Error::Wrap("failed to download file, ", err);
  file.Keep();
  // Syncing the folder makes the new name itself last through a crash. Failures here are ignored,
  // as the file is already in place.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Error();
}

}  // namespace tallowin::cli::s3
