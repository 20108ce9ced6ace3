// A datagram socket standing in the journal's place: receives what a writer
// sends and decodes the native record layout (memory-file records included).
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace tallowin::testing {

// Binds a socket at the given path for the object's lifetime. Writers send to path(), and the test
// then takes records one at a time with Receive or ReceiveRaw, in the order they were sent.
class JournalSocket {
 public:
  explicit JournalSocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed above, so copying at most one byte less than the array leaves it
    // NUL-terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
    // Bounds the wait in ReceiveRaw, so a record that never arrives fails a test instead of
    // hanging it.
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    int size = 16 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  // Removing the path as well as closing lets tests make the journal vanish while a writer still
  // holds its address.
  ~JournalSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // How many records came as memory files.
  int memory_files() const { return memory_files_; }

  // The raw bytes of the next record; nullopt after two seconds of silence.
  std::optional<std::string> ReceiveRaw() {
    char probe;
    // MSG_PEEK leaves the datagram queued and MSG_TRUNC returns its full length even though the
    // probe is one byte, which gives the size of the buffer for the real read.
    ssize_t size = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return std::nullopt;
    std::string buf(static_cast<size_t>(size), '\0');
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    // A passed descriptor means the record is in the file, so the contents of the datagram are
    // replaced below.
    if (cmsg != nullptr && cmsg->cmsg_type == SCM_RIGHTS) {
      int mfd;
      std::memcpy(&mfd, CMSG_DATA(cmsg), sizeof(int));
      ++memory_files_;
      struct stat st;
      ::fstat(mfd, &st);
      buf.assign(static_cast<size_t>(st.st_size), '\0');
      // Reads from offset 0 explicitly, because a passed descriptor shares its file position with
      // the sender's, which may stand at the end.
      EXPECT_EQ(::pread(mfd, buf.data(), buf.size(), 0), st.st_size);
      ::close(mfd);
    }
    return buf;
  }

  // The next record's fields by name.
  std::optional<std::map<std::string, std::string>> Receive() {
    auto raw = ReceiveRaw();
    if (!raw) return std::nullopt;
    return Decode(*raw);
  }

  // Splits a record into fields of two forms: "NAME=value\n", or "NAME\n", an 8-byte little-endian
  // length, the value and "\n". Malformed input records a test failure and returns the fields read
  // so far. A repeated name keeps its last value.
  static std::map<std::string, std::string> Decode(const std::string& r) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < r.size()) {
      // Whichever of the two characters comes first tells the form of the field.
      size_t end = r.find_first_of("=\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "field without end at " << at;
        break;
      }
      std::string name = r.substr(at, end - at);
      if (r[end] == '=') {
        size_t nl = r.find('\n', end);
        if (nl == std::string::npos) {
          ADD_FAILURE() << "value of " << name << " without end";
          break;
        }
        fields[name] = r.substr(end + 1, nl - end - 1);
        at = nl + 1;
      } else {
        if (end + 9 > r.size()) {
          ADD_FAILURE() << "length of " << name << " cut off";
          break;
        }
        uint64_t len = 0;
        // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into
        // the higher bits.
        for (int i = 0; i < 8; ++i) len |= uint64_t(static_cast<unsigned char>(r[end + 1 + i])) << (8 * i);
        // Comparing len with the bytes left comes first, so a huge length cannot wrap the sums
        // that follow.
        if (len > r.size() - end - 9 || end + 9 + len >= r.size() || r[end + 9 + len] != '\n') {
          ADD_FAILURE() << "value of " << name << " cut off";
          break;
        }
        fields[name] = r.substr(end + 9, len);
        // Skips the newline after the name, 8 length bytes, the value and its newline. For
        // "MESSAGE\n" with 9 bytes, end is 7, the value starts at 16 and the next field at 26.
        at = end + 10 + len;
      }
    }
    return fields;
  }

 private:
  std::string path_;
  int fd_;
  int memory_files_ = 0;
};

}  // namespace tallowin::testing
