// The one abnormal way out of the tool.
#pragma once

#include <functional>
#include <string>

#include "robot-libs/utils/error.h"

namespace tallowin {

// Registers a function run before the process ends abnormally (for example
// restoring the terminal from raw mode). Returns an id for Unregister.
int RegisterExitHook(std::function<void()> hook);
void UnregisterExitHook(int id);

// Runs the exit hooks (each at most once, most recent first).
void RunExitHooks();

// Ends the process abnormally: runs the exit hooks, writes text (followed by
// a newline when not empty) to standard error, flushes and exits with status 2.
[[noreturn]] void Fatal(const std::string& text);
[[noreturn]] inline void Fatal(const Error& err) { Fatal(err.message()); }

// Makes an allocation failure that nothing catches, on any thread, end the
// process the way Fatal does ("out of memory" on standard error, status 2)
// in place of an abort. Any other uncaught exception goes on to the
// terminate handler that was set before.
void EndOnAllocationFailure();

// The value of a result, or the abnormal end with its error.
template <typename T>
T Must(Result<T> r) {
  if (!r.ok()) Fatal(r.error());
  return std::move(r.value());
}
inline void Must(const Error& err) {
  if (err) Fatal(err);
}

}  // namespace tallowin
