/*
 * Streams a source of known or unknown length into an object store without holding it whole in
 * memory. Upload reads the first part before contacting the store: no bytes at all become a single
 * put, anything else opens a multipart upload. The calling thread then fills buffers in turn while
 * PartSender's threads send them, and the fixed pool of buffers holds reading back when sending is
 * slower. The first send error stops both sides. Completion needs the sending threads joined,
 * because only then is the list of parts final.
 */
#include "robot-libs/s3/upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tallowin::s3 {

Result<size_t> FdReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Errorf("read: %s", std::strerror(errno));
  }
}

// Counts from the descriptor's current offset, so bytes already consumed are left out. A pipe or
// other non-regular source has no size, and PartSizeFor then keeps the requested part size.
std::optional<int64_t> FdReader::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size - pos);
}

Result<size_t> StringReader::Read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

// Rounds up twice, to bytes per part and then to whole MiB. With 5 MiB parts and a 100 GiB source,
// need is 10737419 bytes, which becomes 11 MiB and gives 9310 parts.
int64_t PartSizeFor(int64_t part_size, std::optional<int64_t> size) {
  if (!size || *size <= part_size * kMaxParts) return part_size;
  constexpr int64_t mib = 1 << 20;
  int64_t need = (*size + kMaxParts - 1) / kMaxParts;
  return (need + mib - 1) / mib * mib;
}

namespace {

// Fills buf completely unless the stream ends first.
Result<size_t> Fill(Reader& reader, char* buf, size_t n) {
  size_t have = 0;
  while (have < n) {
    auto got = reader.Read(buf + have, n - have);
    if (!got.ok()) return got.error();
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

}  // namespace

namespace {

// Sends the parts handed to it on parts_in_flight threads; each buffer comes
// back to the pool once its part was sent.
class PartSender {
 public:
  PartSender(Client& client, const std::string& bucket, const std::string& key, const std::string& upload_id,
             int threads, size_t part_size)
      : client_(client), bucket_(bucket), key_(key), upload_id_(upload_id) {
    // One buffer more than threads, so the caller can fill one while every thread is sending.
    for (int i = 0; i <= threads; i++) buffers_.emplace_back(part_size);
    for (auto& b : buffers_) free_.push_back(&b);
    for (int i = 0; i < threads; i++) threads_.emplace_back([this] { Run(); });
  }
  ~PartSender() { (void)Finish(); }  // joins the threads; an early return reports its own error

  // A buffer to fill, or nullptr once a part failed.
  std::vector<char>* Take() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return err_ || !free_.empty(); });
    if (err_) return nullptr;
    std::vector<char>* b = free_.back();
    free_.pop_back();
    return b;
  }
  void Give(std::vector<char>* buf) {
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(buf);
    cv_.notify_all();
  }
  void Send(int number, std::vector<char>* buf, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(Job{number, buf, n});
    cv_.notify_all();
  }
  // Waits for the parts on their way; the first failure, if any.
  Error Finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
      cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
    // Cleared so that the destructor's second call joins nothing.
    threads_.clear();
    return err_;
  }
  // The parts sent, in order (after Finish).
  std::vector<CompletedPart> Parts() const { return std::vector<CompletedPart>(done_.begin(), done_.end()); }

 private:
  struct Job {
    int number;
    std::vector<char>* buf;
    size_t n;
  };
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return err_ || closed_ || !queue_.empty(); });
        // A failure drops what is still queued, while closing alone lets the threads drain the
        // queue first.
        if (err_ || queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      // Sent without the lock, so the other threads and the reading caller go on meanwhile.
      auto etag = client_.UploadPart(bucket_, key_, upload_id_, job.number, std::string_view(job.buf->data(), job.n));
      std::lock_guard<std::mutex> lock(mu_);
      if (etag.ok()) {
        done_.insert(CompletedPart{job.number, *etag});
      } else if (!err_) {
        err_ = etag.error();
      }
      free_.push_back(job.buf);
      cv_.notify_all();
    }
  }
  // Parts can finish in any order when several threads send; sorting by number restores the order
  // of the source.
  struct ByNumber {
    bool operator()(const CompletedPart& a, const CompletedPart& b) const { return a.part_number < b.part_number; }
  };

  Client& client_;
  const std::string& bucket_;
  const std::string& key_;
  const std::string& upload_id_;
  std::mutex mu_;
  std::condition_variable cv_;
  // free_ and queue_ point into this list, whose elements keep their address as it grows.
  std::list<std::vector<char>> buffers_;
  std::vector<std::vector<char>*> free_;
  std::deque<Job> queue_;
  std::set<CompletedPart, ByNumber> done_;
  bool closed_ = false;
  Error err_;
  std::vector<std::thread> threads_;
};

}  // namespace

Result<std::string> Upload(Client& client, const std::string& bucket, const std::string& key, Reader& reader,
                           const UploadOptions& options) {
  const size_t part_size = static_cast<size_t>(PartSizeFor(options.part_size, reader.Size()));
  std::vector<char> first_buf(part_size);
  auto first = Fill(reader, first_buf.data(), first_buf.size());
  if (!first.ok()) return first.error();
  if (*first == 0) {
    auto put = client.PutObject(bucket, key, std::string_view(), options.metadata);
    if (!put.ok()) return put.error();
    return put->version_id;
  }
  auto upload_id = client.CreateMultipartUpload(bucket, key, options.metadata);
  if (!upload_id.ok()) {
    if (options.on_start_failure) options.on_start_failure();
    return upload_id.error();
  }
  auto fail = [&](const Error& err) -> Result<std::string> {
    (void)client.AbortMultipartUpload(bucket, key, *upload_id);  // err is the one reported
    return err;
  };
  Error err;
  std::vector<CompletedPart> parts;
  {
    PartSender sender(client, bucket, key, *upload_id, std::max(options.parts_in_flight, 1), part_size);
    std::vector<char>* buf = sender.Take();
    buf->swap(first_buf);
    first_buf = std::vector<char>();
    size_t n = *first;
    for (int number = 1; buf != nullptr; number++) {
      // A source of unknown size keeps its part size and can run past the limit; the part already
      // read is then not sent.
      if (number > kMaxParts) {
        err = Errorf("s3 upload %s/%s: more than %lld parts", bucket.c_str(), key.c_str(),
                     static_cast<long long>(kMaxParts));
        sender.Give(buf);
        break;
      }
      sender.Send(number, buf, n);
      if (n < part_size) break;  // the stream ended inside this part
      if ((buf = sender.Take()) == nullptr) break;
      auto next = Fill(reader, buf->data(), buf->size());
      if (!next.ok()) err = next.error();
      // A source that is an exact multiple of the part size ends here: 10 MiB in 5 MiB parts sends
      // two, then reads 0, and no empty third part goes out.
      if (!next.ok() || *next == 0) {
        sender.Give(buf);
        break;
      }
      n = *next;
    }
    Error sent = sender.Finish();
    // A read error wins over a send error.
    if (!err) err = sent;
    parts = sender.Parts();
  }
  // The block above has ended, so no sending thread is left when the upload is aborted.
  if (err) return fail(err);
  auto version = client.CompleteMultipartUpload(bucket, key, *upload_id, parts);
  if (!version.ok()) return fail(version.error());
  return *version;
}

}  // namespace tallowin::s3
