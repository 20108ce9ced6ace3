// Packing a large file for its upload: a gzip-compressed tar archive of one
// entry, made while the upload reads it.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "robot-libs/s3/upload.h"
#include "robot-libs/utils/error.h"
#include "robot-libs/utils/temp_file.h"

struct archive;

namespace tallowin::cli::s3 {

// Packs one file into a gzip-compressed tar archive of one entry (named after
// the file's base name, with its mode, size, modification time and owner) and
// gives the archive's bytes to Read as they are made. The file is read once,
// on a thread of its own; its blocks are compressed on several threads at once,
// each block a piece of deflate data of its own, primed with the 32 KiB before
// it and ended on a byte boundary, so that together they form one gzip stream
// as a single deflate would. The archive is also written to its path as it is
// made; that file is ours alone and removed when the reader goes (and by
// SIGINT, SIGTERM and SIGHUP), unless KeepArchive() was called.
class ArchiveReader : public tallowin::s3::Reader {
 public:
  struct Options {
    int threads = 0;  // compressing threads; 0: one per processor, at most 16
    size_t block_size = size_t{1} << 20;
    // Called on the reading thread as the file is read: bytes read, file size.
    std::function<void(int64_t, int64_t)> progress;
  };
  // Opens the file and creates the archive (exclusively, never through an
  // existing file or link, mode 0600).
  static Result<std::unique_ptr<ArchiveReader>> Open(const std::string& path, const std::string& archive_path,
                                                     const Options& options);
  ~ArchiveReader() override;

  Result<size_t> Read(char* buf, size_t n) override;
  // At most this many bytes (the archive's length is known only at its end).
  std::optional<int64_t> Size() const override;
  // Once Read gave the end: the archive file stays.
  void KeepArchive() { archive_->Keep(); }
  const std::string& archive_path() const { return archive_->path(); }

 private:
  struct Block {
    std::string input;
    std::string dictionary;  // the 32 KiB of input before this block
    bool last = false;
    bool done = false;
    std::string output;
    unsigned long crc = 0;
    Error error;
  };
  ArchiveReader(std::string path, int fd, const struct stat& st, std::unique_ptr<TempFile> archive,
                const Options& options);
  void Produce();
  void Compress();
  // Adds tar bytes to the current block; false once stopped.
  bool Feed(const char* data, size_t n);
  bool Submit(bool last);
  void Fail(const Error& err);
  Error WriteArchive(const std::string& bytes);
  static long OnWrite(::archive*, void* self, const void* data, size_t n);

  const std::string path_;
  const int fd_;
  const struct stat st_;
  std::unique_ptr<TempFile> archive_;
  const Options options_;
  size_t max_blocks_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Block>> blocks_;   // in stream order, not yet read
  std::deque<std::shared_ptr<Block>> pending_;  // not yet compressed
  // Blocks are used again (with their buffers) once read, so that memory
  // stays at max_blocks_ of them.
  std::vector<std::shared_ptr<Block>> spare_;
  size_t made_ = 0;
  bool stop_ = false;
  Error error_;

  // Only the reading thread.
  std::string current_;
  std::string tail_;  // the last 32 KiB fed, for the next block's dictionary

  // Only Read.
  std::string out_;
  size_t out_pos_ = 0;
  bool header_sent_ = false;
  bool finished_ = false;
  unsigned long crc_ = 0;
  uint64_t length_ = 0;

  std::thread producer_;
  std::vector<std::thread> workers_;
};

}  // namespace tallowin::cli::s3
