#include "robot-libs/utils/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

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

void RunExitHooks() {
  std::map<int, std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hooks.swap(Hooks());
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->second();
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
