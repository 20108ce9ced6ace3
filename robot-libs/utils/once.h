// A value computed at most once per process.
#pragma once

#include <functional>
#include <mutex>

namespace tallowin {

template <typename T>
class OnceValue {
 public:
  // The first call runs fn and keeps its result, a failure included; every
  // call returns the kept result. Concurrent first calls run fn once.
  const T& Do(const std::function<T()>& fn) {
    std::call_once(once_, [&] { value_ = fn(); });
    return value_;
  }

 private:
  T value_{};
  std::once_flag once_;
};

}  // namespace tallowin
