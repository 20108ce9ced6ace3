// The tool's share of address space, bounded before any thread starts.
#pragma once

#include <cstddef>

namespace tallowin {

// glibc gives each thread that allocates its own malloc arena, up to eight
// per core, and every arena reserves 64 MiB of address space; gRPC alone
// starts one thread per core (up to 32) for a unary call. Under a limit of
// address space (`ulimit -v`) the reservations ran out, a thread could not
// start and gRPC waited for it for ever. The arenas are bounded to
// kMallocArenas.
inline constexpr int kMallocArenas = 2;

// Threads get at most this much stack (glibc's own default when the stack
// limit is unlimited) instead of the stack limit, 8 MiB and more, each.
inline constexpr std::size_t kThreadStackBytes = 2 << 20;

// Applies both bounds. Called first thing in main, before any thread exists:
// glibc fixes a thread's arena when it first allocates.
void BoundAddressSpace();

}  // namespace tallowin
