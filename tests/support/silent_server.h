// A server on 127.0.0.1 that takes every connection and then says nothing:
// it neither reads nor answers, and keeps each connection open until it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallowin::testing {

// Connections are taken on a background thread, and mu_ guards conns_ because accepted() reads it
// from the caller's thread.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one and getsockname reads it back for
    // endpoint(). Several servers can then run side by side.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("SilentServer: cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          if (stop_) return;
          continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        conns_.push_back(c);
      }
    });
  }
  ~SilentServer() {
    // Set before shutdown, which on Linux makes a blocked accept4 fail, so the loop finds stop_
    // true and returns. Closing fd_ and walking conns_ without the lock wait for join, when the
    // accepting thread no longer uses either.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : conns_) ::close(c);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // Connections taken so far.
  size_t accepted() {
    std::lock_guard<std::mutex> lock(mu_);
    return conns_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<int> conns_;
  std::thread thread_;
};

}  // namespace tallowin::testing
