/*
 * Encodes log records as named fields and delivers each over a Unix datagram socket. Send encodes
 * first, then takes the mutex, opens the socket on first use and tries a plain datagram; a record
 * refused for its size goes through a memory file instead. The writer's socket stays open but
 * unconnected: each send names the path again, so a journal that recreates its socket there is
 * reached without reopening.
 */
#include "robot-libs/journal/journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tallowin::journal {
namespace {

// sockaddr_un for path; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // A path as long as the array is refused too, which keeps a zero byte from the memset behind the
  // text.
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

Error ErrnoError(const char* what, int err) { return Errorf("%s: %s", what, std::strerror(err)); }

}  // namespace

bool Available(const std::string& socket_path) {
  sockaddr_un addr;
  if (!MakeAddress(socket_path, &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting a datagram socket transmits nothing, but it fails when no socket is listening at
  // the path.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

bool ValidFieldName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name[0] == '_' || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  if (value.find('\n') == std::string_view::npos) {
    out.push_back('=');
    out.append(value);
  } else {
    out.push_back('\n');
    uint64_t n = value.size();
    // Lowest byte first whatever the host's byte order: a length of 258 gives 2, 1 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    out.append(value);
  }
  out.push_back('\n');
}

Result<std::string> Encode(std::string_view message, Priority priority,
                           const std::map<std::string, std::string>& vars) {
  // The names are checked before any output is built, so one bad name rejects the whole record.
  for (const auto& [name, value] : vars) {
    if (!ValidFieldName(name)) return Errorf("invalid journal field name \"%s\"", name.c_str());
  }
  std::string out;
  AppendField(out, "MESSAGE", message);
  AppendField(out, "PRIORITY", std::to_string(static_cast<int>(priority)));
  for (const auto& [name, value] : vars) AppendField(out, name, value);
  return out;
}

Writer::Writer(std::string socket_path) : path_(std::move(socket_path)) {}

Writer::~Writer() {
  if (fd_ >= 0) ::close(fd_);
}

Error Writer::Send(std::string_view message, Priority priority, const std::map<std::string, std::string>& vars) {
  // Encoding touches no member, so it stays outside the lock.
  auto record = Encode(message, priority, vars);
  if (!record.ok()) return record.error();
  std::lock_guard<std::mutex> lock(mu_);
  // A failed open leaves fd_ negative, so the next call tries again.
  if (fd_ < 0) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return ErrnoError("journal socket", errno);
    // Room for large records in one datagram; the kernel caps the value.
    int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  }
  return SendBytes(*record);
}

Error Writer::SendBytes(const std::string& record) {
  sockaddr_un addr;
  if (!MakeAddress(path_, &addr)) return Errorf("journal socket path \"%s\" is not usable", path_.c_str());
  for (;;) {
    ssize_t n =
        ::sendto(fd_, record.data(), record.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // A datagram is sent whole or not at all, so there is no remainder to handle.
    if (n >= 0) return {};
    if (errno == EINTR) continue;
    if (errno == EMSGSIZE || errno == ENOBUFS) return SendAsMemoryFile(record);
    return ErrnoError("journal send", errno);
  }
}

// The record in a sealed memory file; the journal reads it through the
// descriptor passed alone in an empty datagram.
Error Writer::SendAsMemoryFile(const std::string& record) {
  // Sealing must be allowed at creation, or adding the seals below would fail.
  int mfd = ::memfd_create("journal-record", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mfd < 0) return ErrnoError("journal memory file", errno);
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(mfd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(mfd);
      return ErrnoError("journal memory file", e);
    }
    done += static_cast<size_t>(n);
  }
  // Sealing has to follow the last write, since F_SEAL_WRITE forbids more. The seals fix content
  // and size for the reader, and F_SEAL_SEAL stops further changes to the seals.
  if (::fcntl(mfd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) < 0) {
    int e = errno;
    ::close(mfd);
    return ErrnoError("journal memory file seal", e);
  }

  sockaddr_un addr;
  // The result needs no test, because SendBytes has already built an address from the same path.
  MakeAddress(path_, &addr);
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof(addr);
  // The buffer is accessed as a cmsghdr, so the char array needs that type's alignment.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  std::memset(control, 0, sizeof(control));
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both must be set by now.
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cmsg), &mfd, sizeof(int));
  ssize_t n;
  do {
    n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // Once sent, the kernel holds its own reference to the file, so the local descriptor can be
  // closed whether or not the journal has read it.
  int e = errno;
  ::close(mfd);
  if (n < 0) return ErrnoError("journal send", e);
  return {};
}

}  // namespace tallowin::journal
