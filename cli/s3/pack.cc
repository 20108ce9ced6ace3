#include "cli/s3/pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "robot-libs/log/log.h"
#include "robot-libs/utils/atomic_file.h"

namespace tallowin::cli::s3 {
namespace {

constexpr size_t kWindow = 32768;  // deflate's window: what a block may refer back to
constexpr size_t kReadSize = size_t{1} << 20;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The gzip member header as libarchive writes it: no name, the time of
// packing, no extra flags, Unix.
std::string GzipHeader() {
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  std::string h = {'\x1f', '\x8b', '\x08', '\x00'};
  for (int i = 0; i < 4; i++) h += static_cast<char>((now >> (8 * i)) & 0xff);
  h += '\x00';
  h += '\x03';
  return h;
}

std::string LittleEndian32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// One block as raw deflate data at the default level, primed with the bytes
// before it; all but the last end with a sync flush (byte-aligned, not final).
Error Deflate(z_stream& z, const std::string& dict, const std::string& in, bool last, std::string* out) {
  if (deflateReset(&z) != Z_OK) return Error("deflate: cannot reset");
  if (!dict.empty() &&
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size())) != Z_OK) {
    return Error("deflate: cannot set the dictionary");
  }
  out->resize(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    z.avail_out = static_cast<uInt>(out->size() - produced);
    int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    produced = out->size() - z.avail_out;
    if (rc == Z_STREAM_ERROR) return Error("deflate: stream error");
    if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    out->resize(out->size() * 2);
  }
  out->resize(produced);
  return Error();
}

// Whether deflate would gain next to nothing on a block (compressed data,
// recordings of compressed images): three samples of it, from its start,
// middle and end, each compressed on its own, shrink by less than 2 %. Such
// blocks are stored as they are, as deflate itself would end up storing them,
// without the cost of searching them for matches first.
bool LooksIncompressible(z_stream& z, const std::string& in, std::string* scratch) {
  constexpr size_t kSample = 16384;
  if (in.size() < 16 * kSample) return false;
  for (size_t at : {size_t{0}, (in.size() - kSample) / 2, in.size() - kSample}) {
    if (deflateReset(&z) != Z_OK) return false;
    scratch->resize(deflateBound(&z, kSample) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
    z.avail_in = kSample;
    z.next_out = reinterpret_cast<Bytef*>(scratch->data());
    z.avail_out = static_cast<uInt>(scratch->size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    if (scratch->size() - z.avail_out < kSample * 98 / 100) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(const std::string& path, const std::string& archive_path,
                                                           const Options& options) {
  auto file = OpenReadableFile(path);
  if (!file.ok()) return file.error();
  auto archive = TempFile::Create(archive_path, O_WRONLY, 0600);
  if (!archive.ok()) return Errorf("open %s: %s", archive_path.c_str(), archive.error().message().c_str());
  struct stat st = file->status();
  return std::unique_ptr<ArchiveReader>(new ArchiveReader(path, file->Release(), st, std::move(*archive), options));
}

ArchiveReader::ArchiveReader(std::string path, int fd, const struct stat& st, std::unique_ptr<TempFile> archive,
                             const Options& options)
    : path_(std::move(path)), fd_(fd), st_(st), archive_(std::move(archive)), options_(options) {
  int threads = options_.threads;
  if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  // A block in work per thread and a few more compressed, waiting to be
  // read (one that takes long holds up the others): memory stays at that
  // many blocks, whatever the file.
  max_blocks_ = static_cast<size_t>(threads) + 4;
  for (int i = 0; i < threads; i++) workers_.emplace_back([this] { Compress(); });
  producer_ = std::thread([this] { Produce(); });
}

ArchiveReader::~ArchiveReader() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  producer_.join();
  for (auto& t : workers_) t.join();
  ::close(fd_);
}

std::optional<int64_t> ArchiveReader::Size() const {
  // The tar stream (headers, the data in 512-byte blocks, the end), deflate's
  // worst case over it (stored blocks of 5 bytes per 16 KiB), a sync marker
  // per block, the gzip header and trailer.
  int64_t tar = 64 * 1024 + (static_cast<int64_t>(st_.st_size) + 511) / 512 * 512 + 1024;
  int64_t blocks = tar / static_cast<int64_t>(options_.block_size) + 1;
  return tar + (tar / 16384 + blocks) * 5 + blocks * 16 + 18;
}

void ArchiveReader::Fail(const Error& err) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!error_) error_ = err;
  stop_ = true;
  cv_.notify_all();
}

bool ArchiveReader::Submit(bool last) {
  std::shared_ptr<Block> block;
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return stop_ || !spare_.empty() || made_ < max_blocks_; });
    if (stop_) return false;
    if (spare_.empty()) {
      block = std::make_shared<Block>();
      made_++;
    } else {
      block = spare_.back();
      spare_.pop_back();
    }
  }
  block->input.swap(current_);
  current_.clear();
  block->dictionary = tail_;
  block->last = last;
  block->done = false;
  block->error = Error();
  if (block->input.size() >= kWindow) {
    tail_.assign(block->input, block->input.size() - kWindow, kWindow);
  } else {
    tail_ += block->input;
    if (tail_.size() > kWindow) tail_.erase(0, tail_.size() - kWindow);
  }
  current_.reserve(options_.block_size);
  std::lock_guard<std::mutex> lock(mu_);
  if (stop_) return false;
  blocks_.push_back(block);
  pending_.push_back(block);
  cv_.notify_all();
  return true;
}

bool ArchiveReader::Feed(const char* data, size_t n) {
  while (n > 0) {
    size_t k = std::min(n, options_.block_size - current_.size());
    current_.append(data, k);
    data += k;
    n -= k;
    if (current_.size() == options_.block_size && !Submit(false)) return false;
  }
  return true;
}

long ArchiveReader::OnWrite(::archive*, void* self, const void* data, size_t n) {
  return static_cast<ArchiveReader*>(self)->Feed(static_cast<const char*>(data), n) ? static_cast<long>(n) : -1;
}

void ArchiveReader::Produce() {
  ::archive* a = archive_write_new();
  ::archive_entry* entry = archive_entry_new();
  Error err;
  auto fail = [&](const char* what) {
    if (err) return;
    const char* detail = a != nullptr ? archive_error_string(a) : nullptr;
    err = Errorf("tar %s: %s: %s", archive_->path().c_str(), what, detail != nullptr ? detail : "");
  };
  current_.reserve(options_.block_size);
  // Unblocked output: the tar stream exactly, without padding to a record.
  if (a == nullptr || entry == nullptr || archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(a, 0) != ARCHIVE_OK ||
      archive_write_open(a, this, nullptr, &ArchiveReader::OnWrite, nullptr) != ARCHIVE_OK) {
    fail("open");
  }
  if (!err) {
    archive_entry_copy_stat(entry, &st_);
    archive_entry_set_pathname(entry, BaseName(path_).c_str());
    if (archive_write_header(a, entry) != ARCHIVE_OK) fail("header");
  }
  // The entry's size was taken when packing began: exactly that many bytes
  // are packed. A file that grows meanwhile is packed as it was; one that
  // shrinks cannot be, and is an error rather than an archive padded with
  // zeros that looks whole.
  std::vector<char> buf(kReadSize);
  const int64_t size = st_.st_size;
  int64_t done = 0;
  while (!err && done < size) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - done));
    ssize_t got = ::read(fd_, buf.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = Errorf("read %s: %s", path_.c_str(), std::strerror(errno));
      break;
    }
    if (got == 0) {
      err = Errorf("read %s: the file shrank while it was packed (%lld of %lld bytes)", path_.c_str(),
                   static_cast<long long>(done), static_cast<long long>(size));
      break;
    }
    if (archive_write_data(a, buf.data(), static_cast<size_t>(got)) != got) {
      fail("write");
      break;
    }
    done += got;
    if (options_.progress) options_.progress(done, size);
  }
  if (!err && options_.progress && size == 0) options_.progress(0, 0);
  if (!err && archive_write_close(a) != ARCHIVE_OK) fail("close");
  if (entry != nullptr) archive_entry_free(entry);
  if (a != nullptr) archive_write_free(a);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
  }
  if (err) return Fail(err);
  Submit(true);
}

void ArchiveReader::Compress() {
  z_stream z{}, stored{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail(Error("deflate: cannot start"));
  }
  if (deflateInit2(&stored, Z_NO_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    deflateEnd(&z);
    return Fail(Error("deflate: cannot start"));
  }
  std::string scratch;
  for (;;) {
    std::shared_ptr<Block> block;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (stop_) break;
      block = pending_.front();
      pending_.pop_front();
    }
    // The block is this thread's alone until it is marked done.
    z_stream& use = LooksIncompressible(z, block->input, &scratch) ? stored : z;
    Error err = Deflate(use, block->dictionary, block->input, block->last, &block->output);
    unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(block->input.data()), static_cast<uInt>(block->input.size()));
    std::lock_guard<std::mutex> lock(mu_);
    block->crc = crc;
    block->error = err;
    block->done = true;
    cv_.notify_all();
  }
  deflateEnd(&z);
  deflateEnd(&stored);
}

Error ArchiveReader::WriteArchive(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(archive_->fd(), bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Errorf("write %s: %s", archive_->path().c_str(), std::strerror(errno));
    done += static_cast<size_t>(w);
  }
  return Error();
}

Result<size_t> ArchiveReader::Read(char* buf, size_t n) {
  while (out_pos_ == out_.size()) {
    if (finished_) return size_t{0};
    if (!header_sent_) {
      out_ = GzipHeader();
      header_sent_ = true;
    } else {
      std::shared_ptr<Block> block;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return error_ || (!blocks_.empty() && blocks_.front()->done); });
        if (error_) return error_;
        block = blocks_.front();
        blocks_.pop_front();
        cv_.notify_all();
      }
      if (block->error) {
        Fail(block->error);
        return block->error;
      }
      crc_ = crc32_combine(crc_, block->crc, static_cast<z_off_t>(block->input.size()));
      length_ += block->input.size();
      out_.swap(block->output);
      const bool last = block->last;
      {
        std::lock_guard<std::mutex> lock(mu_);
        spare_.push_back(std::move(block));
        cv_.notify_all();
      }
      if (last) {
        out_ += LittleEndian32(static_cast<uint32_t>(crc_));
        out_ += LittleEndian32(static_cast<uint32_t>(length_ & 0xffffffffu));
        finished_ = true;
      }
    }
    out_pos_ = 0;
    if (Error err = WriteArchive(out_)) {
      Fail(err);
      return err;
    }
    if (finished_) {
      if (Error err = archive_->Close()) {
        Error e = Errorf("close %s: %s", archive_->path().c_str(), err.message().c_str());
        Fail(e);
        return e;
      }
      log::Infof("tar finish： %s", archive_->path());
    }
  }
  size_t k = std::min(n, out_.size() - out_pos_);
  std::memcpy(buf, out_.data() + out_pos_, k);
  out_pos_ += k;
  return k;
}

}  // namespace tallowin::cli::s3
