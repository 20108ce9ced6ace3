// Moving the bytes of data records between local files and object storage:
// registering an upload, packing large files, the multipart upload, the
// report of the stored object back to the metadata service, and the ranged
// parallel download with its progress line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "cli/clients/call.h"
#include "cli/clients/fleet_clients.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/s3/upload.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::s3 {

// The target of one transfer; the key pair is never printed or logged.
struct S3Token {
  std::string AK;
  std::string SK;
  std::string Endpoint;
  std::string Bucket;
  std::string ObjKey;
};

// What the store reports for a stored object.
struct S3Meta {
  std::string Etag;
  int64_t ContentLength = 0;
};

// The JSON kept in a record's expandFields.
struct FieldsInfo {
  std::string hostname;
  std::string s3_server_key;
  std::string map_id;
};
std::string EncodeFieldsInfo(const FieldsInfo& f);
Result<FieldsInfo> DecodeFieldsInfo(const std::string& json);

// The record kind of a type text, by exact match; anything else is OTHER.
meta_backend::Metadata::ObjType ObjTypeOf(const std::string& text);

// Sizes of the transfers; tests make them small.
struct Tuning {
  int64_t pack_threshold = 104857600;
  int64_t part_size = 5242880;
  int parts_in_flight = 4;  // upload parts sent at once
  int pack_threads = 0;     // compressing threads; 0: one per processor, at most 16
  int64_t range_size = 5242880;
  int concurrency = 5;
  std::string tmp_dir = "/tmp/";
};

Result<std::unique_ptr<tallowin::s3::Client>> GetS3Client(const S3Token& token);

// The largest machine-id file read (it holds one line of 33 bytes).
inline constexpr std::size_t kMaxMachineIdFileSize = 4096;
// This machine's identifier (the 32 hex digits of the machine-id file's
// first line).
Result<UUID> getMachineId(const std::string& path = "/etc/machine-id");
Result<std::string> getEnpandFields(const std::string& server_key);

Result<S3Token> PrepareUpload(const clients::CallContext& ctx, clients::MetaServiceClient& meta,
                              const std::string& type, const std::string& description, const std::string& server_key,
                              const UUID& meta_id);
// Sends the file; a large one is packed into tmp_dir + archive_name while
// its parts are sent, with a progress line on standard error. Only the
// archive is removed, whether the upload succeeded or not. A multipart
// upload that cannot start says so on out.
Error UploadToS3(const std::string& path, const S3Token& token, const std::string& archive_name, std::ostream& out,
                 const Tuning& tuning = {});
// Packs the file into a gzip-compressed tar of one entry at tmp_dir + name.
Result<std::string> tarFile(const std::string& path, const std::string& archive_name,
                            const std::string& tmp_dir = "/tmp/");
// The object's user metadata names the uploading host and the source's base name.
Result<std::string> MultipartUploadObject(const S3Token& token, tallowin::s3::Reader& reader,
                                          const std::string& source_path, std::ostream& out, const Tuning& tuning = {});
Result<S3Meta> HeadMetaFromS3(const S3Token& token);
Error FinishUplod(const clients::CallContext& ctx, clients::MetaServiceClient& meta, const S3Meta& s3meta,
                  const UUID& meta_id);

// Downloads the token's object into path: into a temporary file beside it,
// renamed into place once every byte arrived; nothing is left on failure.
// The size and the progress lines go to out.
Error downloadfroms3(const S3Token& token, const std::string& path, int64_t expected_size, std::ostream& out,
                     const Tuning& tuning = {});

// The file a download goes into, written at offsets from several threads at
// once. The file's blocks are reserved up front where the file system can (a
// full disk is reported before any byte is fetched), and aligned blocks
// bypass the page cache where the file system allows it: parallel writers of
// one file then neither queue on its lock nor fill the memory with pages the
// final sync has to write. Everything else is written through the page cache,
// its write-back started at once.
class RangeFile {
 public:
  // The block size the writes must be aligned to for the direct path.
  static constexpr size_t kAlign = 4096;
  // fd: the file, open for writing (not owned); total: its final size.
  static Result<std::unique_ptr<RangeFile>> Open(int fd, int64_t total);
  ~RangeFile();
  Error WriteAt(const char* data, size_t n, int64_t offset);
  // Everything written is on the disk.
  Error Sync();
  bool direct() const { return direct_fd_ >= 0; }

 private:
  RangeFile(int fd, int direct_fd) : fd_(fd), direct_fd_(direct_fd) {}
  // Writes all of data; 0 or the errno of the failed write.
  static int Write(int fd, const char* data, size_t n, int64_t offset);
  int fd_;
  int direct_fd_;
  std::atomic<bool> direct_ok_{true};
};

// A positioned writer that counts what it wrote and prints the progress line
// on out.
class progressWriter {
 public:
  progressWriter(RangeFile* writer, int64_t size, std::ostream& out) : writer_(writer), size_(size), out_(out) {}
  // Writes all of data at offset; returns the count written or the error.
  Result<size_t> WriteAt(const char* data, size_t n, int64_t offset);
  int64_t written() const { return written_.load(); }

 private:
  std::atomic<int64_t> written_{0};
  RangeFile* writer_;
  int64_t size_;
  std::ostream& out_;
  std::mutex print_mu_;
};

// "%d B" below 1024, else "%.1f %cB" in powers of 1024 with "kMGTPE".
std::string byteCountDecimal(int64_t bytes);

}  // namespace tallowin::cli::s3
