#include "robot-libs/orm/value.h"

#include <cinttypes>
#include <limits>

namespace tallowin::orm {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's algorithms, in 64-bit arithmetic).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::Normalized(int64_t seconds, int64_t nanos) {
  int64_t carry = FloorDiv(nanos, kNanosPerSecond);
  int64_t rest = nanos - carry * kNanosPerSecond;
  int64_t s;
  if (__builtin_add_overflow(seconds, carry, &s)) {
    return carry > 0 ? Time{std::numeric_limits<int64_t>::max(), static_cast<int32_t>(kNanosPerSecond - 1)}
                     : Time{std::numeric_limits<int64_t>::min(), 0};
  }
  return Time{s, static_cast<int32_t>(rest)};
}

CivilTime ToCivil(const Time& t) {
  CivilTime c;
  int64_t days = FloorDiv(t.seconds, 86400);
  int64_t secs = t.seconds - days * 86400;
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.microsecond = t.nanos / 1000;
  return c;
}

Time FromCivil(const CivilTime& c) {
  int64_t days = DaysFromCivil(c.year, c.month, c.day);
  return Time{days * 86400 + c.hour * 3600 + c.minute * 60 + c.second, c.microsecond * 1000};
}

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kInt: return "int";
    case Value::Kind::kUint: return "uint";
    case Value::Kind::kFloat: return "float";
    case Value::Kind::kDouble: return "double";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kText: return "text";
    case Value::Kind::kBytes: return "bytes";
    case Value::Kind::kTime: return "time";
  }
  return "?";
}

std::string Value::Describe() const {
  char buf[64];
  switch (kind()) {
    case Kind::kNull: return "NULL";
    case Kind::kInt: std::snprintf(buf, sizeof buf, "int %" PRId64, int_value()); return buf;
    case Kind::kUint: std::snprintf(buf, sizeof buf, "uint %" PRIu64, uint_value()); return buf;
    case Kind::kFloat: std::snprintf(buf, sizeof buf, "float %.9g", static_cast<double>(float_value())); return buf;
    case Kind::kDouble: std::snprintf(buf, sizeof buf, "double %.17g", double_value()); return buf;
    case Kind::kBool: return bool_value() ? "bool true" : "bool false";
    case Kind::kText: std::snprintf(buf, sizeof buf, "text(%zu)", text().size()); return buf;
    case Kind::kBytes: std::snprintf(buf, sizeof buf, "bytes(%zu)", bytes().size()); return buf;
    case Kind::kTime: std::snprintf(buf, sizeof buf, "time %" PRId64 ".%09d", time().seconds, time().nanos); return buf;
  }
  return "?";
}

}  // namespace tallowin::orm
