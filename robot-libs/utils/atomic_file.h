// Reading a small file whole, and writing a file whole or not at all.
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

// What ReadSmallFile read, with the file's status (owner, mode) as opened.
struct SmallFile {
  std::string data;
  struct stat status {};
};

// Reads path whole. It must be a regular file (links are followed) of at
// most max_size bytes: a FIFO, a device or a folder is refused before
// anything is read (it could block or never end), and so is a longer file.
// Errors read "open <path>: <reason>", "read <path>: not a regular file",
// "read <path>: larger than N bytes"; *err_no (when given) is set to the
// errno of a failed open and to 0 otherwise.
Result<SmallFile> ReadSmallFile(const std::string& path, std::size_t max_size, int* err_no = nullptr);

}  // namespace tallowin
