// How the process's standard output is buffered.
#pragma once

#include <cstddef>

namespace tallowin {

// The buffer of standard output when it is not a terminal.
inline constexpr std::size_t kStandardOutputBuffer = 64 * 1024;

// Called first thing in main, before anything is written: when standard
// output is not a terminal, it is held in one buffer of
// kStandardOutputBuffer bytes and written when that fills, when the code
// flushes (before every prompt), when anything is written to standard error
// (std::cerr is tied to std::cout, the logger flushes it, Fatal flushes it)
// and at exit. On a terminal it stays line-buffered.
void BufferStandardOutput();

}  // namespace tallowin
