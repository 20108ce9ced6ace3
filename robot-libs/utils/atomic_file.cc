#include "robot-libs/utils/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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

Result<SmallFile> ReadSmallFile(const std::string& path, std::size_t max_size, int* err_no) {
  if (err_no != nullptr) *err_no = 0;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    if (err_no != nullptr) *err_no = e;
    return SysError("open", path, e);
  }
  SmallFile file;
  Error err;
  if (::fstat(fd, &file.status) != 0) {
    err = SysError("read", path, errno);
  } else if (!S_ISREG(file.status.st_mode)) {
    err = Errorf("read %s: not a regular file", path.c_str());
  } else if (static_cast<std::size_t>(file.status.st_size) > max_size) {
    err = Errorf("read %s: larger than %zu bytes", path.c_str(), max_size);
  } else {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = SysError("read", path, errno);
        break;
      }
      if (n == 0) break;
      // The file may grow while it is read.
      if (file.data.size() + static_cast<std::size_t>(n) > max_size) {
        err = Errorf("read %s: larger than %zu bytes", path.c_str(), max_size);
        break;
      }
      file.data.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (err) return err;
  return file;
}

}  // namespace tallowin
