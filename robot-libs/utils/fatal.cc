/*
 * Runs registered cleanup before the process ends, whether through Fatal or through an allocation
 * failure nobody caught. Both paths run the hooks first, flush standard output, write any message
 * straight to standard error and end with status 2. The hooks sit in one map guarded by one mutex
 * and shared by all threads.
 */
#include "robot-libs/utils/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <new>

namespace tallowin {
namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
std::map<int, std::function<void()>>& Hooks() {
  static std::map<int, std::function<void()>> hooks;
  return hooks;
}
int next_id = 0;
std::terminate_handler previous_terminate = nullptr;

// What no one caught ends here. An allocation failure ends as Fatal ends, but
// with _exit: other threads still run, and nothing is allocated on the way.
[[noreturn]] void OnTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      RunExitHooks();
      std::cout.flush();
      std::fflush(stdout);
      static const char kLine[] = "out of memory\n";
      (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      ::_exit(2);
    } catch (...) {
    }
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

int RegisterExitHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  int id = ++next_id;
  Hooks()[id] = std::move(hook);
  return id;
}

void UnregisterExitHook(int id) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hooks().erase(id);
}

// Takes the hooks out under the lock and runs them without it, latest registered first. A hook may
// therefore register or unregister without deadlock, and a second call does not run the same hooks
// again.
void RunExitHooks() {
  std::map<int, std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hooks.swap(Hooks());
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->second();
}

void EndOnAllocationFailure() {
  std::terminate_handler before = std::set_terminate(OnTerminate);
  // On a repeated call the handler found is OnTerminate itself; storing it would make OnTerminate
  // call itself without end.
  if (before != OnTerminate) previous_terminate = before;
}

void Fatal(const std::string& text) {
  RunExitHooks();
  std::cout.flush();
  std::fflush(stdout);
  if (!text.empty()) {
    std::string line = text + "\n";
    std::cerr.flush();
    std::fflush(stderr);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  std::exit(2);
}

}  // namespace tallowin
