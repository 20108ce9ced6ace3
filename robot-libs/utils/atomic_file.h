// Writing a file whole or not at all.
#pragma once

#include <sys/types.h>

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

}  // namespace tallowin
