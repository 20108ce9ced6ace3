// Readers and the one upload loop shared by every uploader of the tool.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "robot-libs/s3/client.h"
#include "robot-libs/utils/error.h"

namespace tallowin::s3 {

// A source of bytes. Read returns the number of bytes read, 0 only at the
// real end of the stream, or the read's error.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // The most bytes the reader can still give, when known (exact for files).
  virtual std::optional<int64_t> Size() const { return std::nullopt; }
};

// Reads an open descriptor (not owned).
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> Read(char* buf, size_t n) override;
  std::optional<int64_t> Size() const override;

 private:
  int fd_;
};

class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  std::optional<int64_t> Size() const override { return static_cast<int64_t>(data_.size() - pos_); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// The most parts one upload may have.
inline constexpr int64_t kMaxParts = 10000;

// The part size for a source of `size` bytes: `part_size`, or the smallest
// multiple of 1 MiB that keeps the upload within kMaxParts parts.
int64_t PartSizeFor(int64_t part_size, std::optional<int64_t> size);

struct UploadOptions {
  int64_t part_size = 5242880;
  std::map<std::string, std::string> metadata;  // user metadata of the object
  // Called when starting the multipart upload failed, before its error is
  // returned.
  std::function<void()> on_start_failure;
  // Parts sent at once; the next part is read while they are on their way.
  // Memory: one part more than this.
  int parts_in_flight = 1;
};

// Uploads everything the reader gives under bucket/key: an empty source as
// one PutObject, anything else as a multipart upload of completely filled
// parts, up to parts_in_flight of them at a time. Any failure after the
// multipart upload was started aborts it. Returns the version id ("" when the
// store gives none).
Result<std::string> Upload(Client& client, const std::string& bucket, const std::string& key, Reader& reader,
                           const UploadOptions& options);

}  // namespace tallowin::s3
