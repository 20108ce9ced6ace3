// Files of the process's own that must not outlive it: an archive packed for
// an upload, a download that is not complete yet.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "robot-libs/utils/error.h"

namespace tallowin {

// A file made exclusively at a path. It is removed when the object goes,
// unless Keep() was called, and also when SIGINT, SIGTERM or SIGHUP ends the
// process while the object lives; the signal then ends the process as it
// would have without it (signals the process ignores stay ignored).
class TempFile {
 public:
  // Creates path with O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC and the
  // given access flags, mode before the file-creation mask. Never opens an
  // existing file or follows a link. The error is errno's text; `exists`,
  // when given, tells whether something was in the way at path.
  static Result<std::unique_ptr<TempFile>> Create(const std::string& path, int flags, mode_t mode,
                                                  bool* exists = nullptr);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor; the error of close, if any.
  Error Close();
  // The file stays where it is (for example after it was renamed into
  // place); signals no longer remove it.
  void Keep();

 private:
  TempFile(std::string path, int fd, int slot) : path_(std::move(path)), fd_(fd), slot_(slot) {}
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

}  // namespace tallowin
