#include "robot-libs/s3/upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tallowin::s3 {

Result<size_t> FdReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Errorf("read: %s", std::strerror(errno));
  }
}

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

Result<std::string> Upload(Client& client, const std::string& bucket, const std::string& key, Reader& reader,
                           const UploadOptions& options) {
  int64_t part_size = PartSizeFor(options.part_size, reader.Size());
  std::vector<char> buf(static_cast<size_t>(part_size));
  auto first = Fill(reader, buf.data(), buf.size());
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
    client.AbortMultipartUpload(bucket, key, *upload_id);
    return err;
  };
  std::vector<CompletedPart> parts;
  size_t n = *first;
  while (n > 0) {
    int number = static_cast<int>(parts.size()) + 1;
    if (number > kMaxParts) return fail(Errorf("s3 upload %s/%s: more than %lld parts", bucket.c_str(), key.c_str(),
                                               static_cast<long long>(kMaxParts)));
    auto etag = client.UploadPart(bucket, key, *upload_id, number, std::string_view(buf.data(), n));
    if (!etag.ok()) return fail(etag.error());
    parts.push_back(CompletedPart{number, *etag});
    if (n < buf.size()) break;  // the stream ended inside this part
    auto next = Fill(reader, buf.data(), buf.size());
    if (!next.ok()) return fail(next.error());
    n = *next;
  }
  auto version = client.CompleteMultipartUpload(bucket, key, *upload_id, parts);
  if (!version.ok()) return fail(version.error());
  return *version;
}

}  // namespace tallowin::s3
