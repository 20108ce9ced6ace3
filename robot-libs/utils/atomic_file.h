// Opening a file for reading the one way the tool does (never blocking, a
// regular file only), reading one whole within a bound, and writing a file
// whole or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin {

// Writes data to path through a new temporary file in the same folder
// (created exclusively, given mode, synced, then renamed over path; the
// folder is synced after). Afterwards path holds either all of data or what it
// held before; a link at path is replaced, not followed. Errors read
// "<op> <path>: <reason>".
Error WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode);

// The largest settings, secrets or credentials file the tool reads.
inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// A file open for reading, closed with the object, with its status (owner,
// mode, size) as opened.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
  ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), status_(other.status_) { other.fd_ = -1; }
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  // Hands the descriptor over; the object no longer closes it.
  int Release();

 private:
  int fd_ = -1;
  struct stat status_ {};
};

// Opens path for reading. It must be a regular file (links are followed):
// the open never blocks (a FIFO without a writer does not wait for one), and
// a FIFO, a device or a folder is refused before anything is read, since it
// could block or never end. The descriptor reads as usual afterwards.
// Errors read "open <path>: <reason>", "read <path>: is a directory",
// "read <path>: not a regular file"; *err_no (when given) is set to the
// errno of a failed open and to 0 otherwise. For a file streamed rather than
// read whole, which may be of any size.
Result<ReadableFile> OpenReadableFile(const std::string& path, int* err_no = nullptr);

// What ReadSmallFile read, with the file's status (owner, mode) as opened.
struct SmallFile {
  std::string data;
  struct stat status {};
};

// Reads path whole, opened as OpenReadableFile does, into one buffer of the
// file's size. A file longer than max_size bytes is refused before anything
// is read, and so is one that grows past it while it is read (files of
// /proc show a size of 0 and are read to their end). Errors are those of
// OpenReadableFile, "read <path>: larger than N bytes" and "read <path>: out
// of memory" when the buffer cannot be had.
Result<SmallFile> ReadSmallFile(const std::string& path, std::size_t max_size, int* err_no = nullptr);

}  // namespace tallowin
