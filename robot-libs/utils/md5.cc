/*
 * Streams the descriptor's content through OpenSSL's EVP digest in 64 KiB pieces, so memory use
 * does not grow with the file, and then spells the digest bytes as hex text.
 */
#include "robot-libs/utils/md5.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tallowin {

Result<std::string> CalculateFileMD5(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return Errorf("seek: %s", std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return Error("md5: init failed");
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts read before any data arrives is no failure, so the read is tried
      // again.
      if (errno == EINTR) continue;
      return Errorf("read: %s", std::strerror(errno));
    }
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // The high half goes first: 0x3a becomes "3a".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace tallowin
