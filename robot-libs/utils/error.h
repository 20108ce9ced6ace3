// Error values returned side by side with results.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tallowin {

// An error: a message and, optionally, the error it wraps. A
// default-constructed Error is "no error"; test it with `if (err)`.
class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message) : present_(true), message_(std::move(message)) {}

  // Wraps `cause`: the text is prefix followed by the cause's text
  // (the caller writes any separator into prefix, e.g. "dial: ").
  static Error Wrap(std::string prefix, const Error& cause) {
    Error e(std::move(prefix) + cause.message());
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }

  explicit operator bool() const { return present_; }
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has exactly this text.
  bool Is(const std::string& text) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->present_ && e->message_ == text) return true;
    }
    return false;
  }

 private:
  bool present_ = false;
  std::string message_;
  std::shared_ptr<Error> cause_;
};

// printf-style construction of an error text.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value or an error, never both.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const {
    static const Error none;
    return ok() ? none : std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tallowin
