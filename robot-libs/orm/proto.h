// Conversions between the protocol-buffers time types and model members,
// and the encoding of message columns, used by the generated record
// conversions (which link robot_protobuf).
#pragma once

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "robot-libs/orm/value.h"
#include "robot-libs/protobuf/utf8.h"
#include "robot-libs/utils/error.h"
#include "robot-libs/utils/text.h"

namespace tallowin::orm {

// The instant of a Timestamp (nanoseconds outside 0..999999999 carried).
inline Time FromTimestamp(const google::protobuf::Timestamp& ts) { return Time::Normalized(ts.seconds(), ts.nanos()); }

inline void ToTimestamp(const Time& t, google::protobuf::Timestamp* out) {
  out->set_seconds(t.seconds);
  out->set_nanos(t.nanos);
}

// A Duration as nanoseconds: seconds x 10^9 + nanos, saturating at the
// 64-bit limits by the sign of the seconds.
inline std::chrono::nanoseconds FromDuration(const google::protobuf::Duration& d) {
  const int64_t secs = d.seconds();
  const int64_t nanos = d.nanos();
  int64_t product;
  int64_t sum;
  bool overflow = __builtin_mul_overflow(secs, int64_t{1'000'000'000}, &product);
  overflow = overflow || __builtin_add_overflow(product, nanos, &sum);
  if (overflow) {
    if (secs < 0) return std::chrono::nanoseconds(std::numeric_limits<int64_t>::min());
    if (secs > 0) return std::chrono::nanoseconds(std::numeric_limits<int64_t>::max());
  }
  return std::chrono::nanoseconds(overflow ? 0 : sum);
}

// Seconds and nanoseconds of a count of nanoseconds, both truncated toward
// zero (so both carry the duration's sign).
inline void ToDuration(std::chrono::nanoseconds d, google::protobuf::Duration* out) {
  const int64_t n = d.count();
  out->set_seconds(n / 1'000'000'000);
  out->set_nanos(static_cast<int32_t>(n % 1'000'000'000));
}

// The runtime's encoder fails only on a message too large to encode.
inline Error EncodeError(const google::protobuf::Message& m) {
  return Errorf("proto: cannot encode %s: too large", m.GetTypeName().c_str());
}

// A text field that is not UTF-8, named by its full name. The generated
// conversions refuse a text column holding one (ValidUtf8), since the
// record it comes back as could not be encoded for its readers.
inline Error InvalidUtf8Error(std::string_view field) {
  return Errorf("proto: field %.*s contains invalid UTF-8", static_cast<int>(field.size()), field.data());
}

// The encoding of a message column. A text field at any depth that is not
// UTF-8 is refused: the runtime would write it (logging a complaint), and
// decoding the column would then fail, a row written that never reads.
inline Error EncodeColumn(const google::protobuf::Message& m, std::string* out) {
  if (const google::protobuf::FieldDescriptor* bad = InvalidUtf8Field(m)) return InvalidUtf8Error(bad->full_name());
  if (!m.SerializeToString(out)) return EncodeError(m);
  return Error();
}

inline Error DecodeError() { return Error("proto: cannot parse invalid wire-format data"); }

}  // namespace tallowin::orm
