#include "robot-libs/utils/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tallowin {
namespace {

// "<op> <path>: <reason>", the reason in lower case as the shell tools show it.
Error SysError(const char* op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Errorf("%s %s: %s", op, path.c_str(), reason.c_str());
}

}  // namespace

Error WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "/." + name + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  Error err;
  if (::fchmod(fd, mode) != 0) err = SysError("chmod", tmp, errno);
  for (size_t done = 0; !err && done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = SysError("write", tmp, errno);
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (!err && ::fsync(fd) != 0) err = SysError("sync", tmp, errno);
  if (::close(fd) != 0 && !err) err = SysError("close", tmp, errno);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = SysError("rename", path, errno);
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable; the file is in place either way.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Error();
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    status_ = other.status_;
    other.fd_ = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ReadableFile::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<ReadableFile> OpenReadableFile(const std::string& path, int* err_no) {
  if (err_no != nullptr) *err_no = 0;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    if (err_no != nullptr) *err_no = e;
    return SysError("open", path, e);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return SysError("read", path, e);
  }
  ReadableFile file(fd, st);
  if (S_ISDIR(st.st_mode)) return SysError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Errorf("read %s: not a regular file", path.c_str());
  // Reads of a regular file never wait anyway; the flag is cleared so that
  // whatever the descriptor is handed to sees an ordinary one, and a failure
  // to clear it changes nothing that matters.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<SmallFile> ReadSmallFile(const std::string& path, std::size_t max_size, int* err_no) {
  auto file = OpenReadableFile(path, err_no);
  if (!file.ok()) return file.error();
  SmallFile small;
  small.status = file->status();
  auto size = static_cast<std::size_t>(small.status.st_size);
  if (size > max_size) return Errorf("read %s: larger than %zu bytes", path.c_str(), max_size);
  // One buffer of the file's size, read into in place; what a file holds
  // beyond the size it showed (one that grows, or those of /proc, which show
  // none) is read on in steps.
  std::size_t done = 0;
  try {
    small.data.resize(size);
    for (;;) {
      ssize_t n;
      if (done < small.data.size()) {
        n = ::read(file->fd(), small.data.data() + done, small.data.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
      } else {
        char more[16384];
        n = ::read(file->fd(), more, sizeof more);
        if (n > 0 && static_cast<std::size_t>(n) > max_size - done)
          return Errorf("read %s: larger than %zu bytes", path.c_str(), max_size);
        if (n > 0) {
          small.data.append(more, static_cast<std::size_t>(n));
          done += static_cast<std::size_t>(n);
        }
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SysError("read", path, errno);
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return Errorf("read %s: out of memory", path.c_str());
  } catch (const std::length_error&) {
    return Errorf("read %s: out of memory", path.c_str());
  }
  small.data.resize(done);
  return small;
}

}  // namespace tallowin
