// Values that travel between models and the database: bound parameters of
// statements and the cells of result rows.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::orm {

// A point in time: seconds since 1970-01-01 UTC and nanoseconds within the
// second (0 to 999999999). Covers every protocol-buffers Timestamp exactly.
struct Time {
  int64_t seconds = 0;
  int32_t nanos = 0;

  // From seconds and nanoseconds of any sign and size: the nanoseconds are
  // carried into the seconds (saturating at the 64-bit limits).
  static Time Normalized(int64_t seconds, int64_t nanos);

  friend auto operator<=>(const Time&, const Time&) = default;
};

// A civil date and time in UTC with microseconds, as the database stores it.
struct CivilTime {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

// The UTC civil time of an instant, truncated to the microsecond.
CivilTime ToCivil(const Time& t);
// The instant of a UTC civil time.
Time FromCivil(const CivilTime& c);

// Bytes, told apart from text where the difference matters (scanning a
// UUID column, binding a BLOB).
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// One database value: NULL, an integer, a floating-point number, text,
// bytes or a point in time.
class Value {
 public:
  enum class Kind { kNull, kInt, kUint, kFloat, kDouble, kBool, kText, kBytes, kTime };

  Value() = default;                                   // NULL
  Value(std::nullptr_t) {}                             // NOLINT
  Value(int32_t v) : v_(static_cast<int64_t>(v)) {}    // NOLINT
  Value(int64_t v) : v_(v) {}                          // NOLINT
  Value(uint32_t v) : v_(static_cast<uint64_t>(v)) {}  // NOLINT
  Value(uint64_t v) : v_(v) {}                         // NOLINT
  Value(float v) : v_(v) {}                            // NOLINT
  Value(double v) : v_(v) {}                           // NOLINT
  Value(bool v) : v_(v) {}                             // NOLINT
  Value(std::string text) : v_(std::move(text)) {}     // NOLINT
  Value(const char* text) : v_(std::string(text)) {}   // NOLINT
  Value(Bytes bytes) : v_(std::move(bytes)) {}         // NOLINT
  Value(Time t) : v_(t) {}                             // NOLINT

  static Value Blob(std::string_view bytes) { return Value(Bytes{std::string(bytes)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  int64_t int_value() const { return std::get<int64_t>(v_); }
  uint64_t uint_value() const { return std::get<uint64_t>(v_); }
  float float_value() const { return std::get<float>(v_); }
  double double_value() const { return std::get<double>(v_); }
  bool bool_value() const { return std::get<bool>(v_); }
  const std::string& text() const { return std::get<std::string>(v_); }
  const std::string& bytes() const { return std::get<Bytes>(v_).data; }
  const Time& time() const { return std::get<Time>(v_); }

  // A short description for messages and test output, e.g. `bytes(16)`,
  // `int 7`, `NULL`; bytes and text are never written out in full.
  std::string Describe() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, int64_t, uint64_t, float, double, bool, std::string, Bytes, Time> v_;
};

const char* KindName(Value::Kind kind);

// The values bound to one "?" of a condition: one value, or a list that the
// query expands into one placeholder per element.
class Arg {
 public:
  Arg(Value v) : value_(std::move(v)) {}  // NOLINT
  template <typename T>
  requires std::is_constructible_v<Value, T> Arg(T v) : value_(Value(std::move(v))) {}  // NOLINT
  static Arg List(std::vector<Value> values) {
    Arg a{Value()};
    a.is_list_ = true;
    a.list_ = std::move(values);
    return a;
  }

  bool is_list() const { return is_list_; }
  const Value& value() const { return value_; }
  const std::vector<Value>& list() const { return list_; }

  friend bool operator==(const Arg&, const Arg&) = default;

 private:
  bool is_list_ = false;
  Value value_;
  std::vector<Value> list_;
};

}  // namespace tallowin::orm
