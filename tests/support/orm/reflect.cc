/*
 * Converts messages to column values and back through protobuf reflection, as an independent
 * answer to compare generated models with, and makes the random messages for that comparison.
 * ReflectToORM and ReflectToPB are the two directions and ModelValues reads a real model into the
 * same map, keyed by member name, so the results can be compared entry by entry. Both directions
 * walk the fields in descriptor order and stop at the first error, keeping what was done before
 * it. RandomMessage fills a message field by field from the caller's generator, favouring edge
 * values.
 */
#include "tests/support/orm/reflect.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/timestamp.pb.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "robot-libs/orm/naming.h"
#include "robot-libs/protobuf/utf8.h"
#include "robot-libs/utils/text.h"

namespace tallowin::testing {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Repeated enums have no column: both directions skip them, so they come back empty. Any other
// repeated field passes this test, yet the conversions read and write fields with the singular
// accessors, so a message given to them must not have one at its top level.
bool Stored(const FieldDescriptor* f) { return !(f->is_repeated() && f->type() == FieldDescriptor::TYPE_ENUM); }

std::string TypeOf(const FieldDescriptor* f) {
  return f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->full_name() : "";
}

// Seconds x 10^9 + nanos in 128 bits, pinned to the 64-bit limits by the
// sign of the seconds when it does not fit.
int64_t SaturatingNanos(int64_t seconds, int32_t nanos) {
  // The product needs the wider type because overflow in int64_t is undefined. 9'223'372'036 s and
  // 854'775'807 ns give exactly the largest value, and one nanosecond more is pinned to it. The
  // nanos amount to less than three seconds, so they cannot turn the sign of a sum that does not
  // fit.
  __int128 v = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) {
    return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(v);
}

}  // namespace

// On an error the row keeps the values of the fields before the failing one, which has no entry
// itself. CheckConversions relies on this: it expects a member without an entry to hold the value
// of an empty model.
ReflectedRow ReflectToORM(const Message& m) {
  ReflectedRow row;
  const Reflection* r = m.GetReflection();
  const auto* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (!Stored(f)) continue;
    const std::string name = orm::MemberName(f->name());
    // An absent Timestamp or Duration leaves this value as it is, and ReflectToPB takes a null to
    // mean absent.
    orm::Value v;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        const std::string type = TypeOf(f);
        bool has = r->HasField(m, f);
        if (type == "utils.UUID") {
          std::string bytes;
          if (has) {
            const Message& u = r->GetMessage(m, f);
            bytes = u.GetReflection()->GetString(u, u.GetDescriptor()->FindFieldByName("uuid"));
            // Only a UUID that is present is measured: one with empty bytes fails with "got 0
            // bytes", while an absent one becomes sixteen zero bytes and is stored.
            if (bytes.size() != 16) {
              row.error = Errorf("invalid UUID (got %zu bytes)", bytes.size());
              return row;
            }
          } else {
            bytes.assign(16, '\0');
          }
          v = orm::Value::Blob(bytes);
        } else if (type == "google.protobuf.Timestamp") {
          if (has) {
            // The cast holds only for messages of generated classes, whose Timestamp is the
            // generated type; a dynamic message would break it.
            const auto& ts = static_cast<const google::protobuf::Timestamp&>(r->GetMessage(m, f));
            v = orm::Value(orm::Time{ts.seconds(), ts.nanos()});
          }
        } else if (type == "google.protobuf.Duration") {
          if (has) {
            google::protobuf::Duration du;
            du.CopyFrom(r->GetMessage(m, f));
            v = orm::Value(SaturatingNanos(du.seconds(), du.nanos()));
          }
        } else {
          // The runtime logs each text that is not UTF-8 on either way.
          google::protobuf::LogSilencer quiet;
          // Any other message is stored in its encoded form, and an absent one as an empty blob.
          // Serializing lets a text that is not UTF-8 through and parsing refuses it, so the parse
          // into a second message serves only to find that error; its result is dropped.
          std::string encoded = has ? r->GetMessage(m, f).SerializeAsString() : "";
          std::unique_ptr<Message> back(r->GetMessage(m, f).New());
          if (!back->ParseFromString(encoded)) {
            const FieldDescriptor* bad = InvalidUtf8Field(r->GetMessage(m, f));
            row.error = Errorf("proto: field %s contains invalid UTF-8",
                               bad != nullptr ? bad->full_name().c_str() : "(none found)");
            return row;
          }
          v = orm::Value::Blob(encoded);
        }
        break;
      }
      // GetEnumValue also gives numbers the enum does not declare, which RandomMessage produces on
      // purpose.
      case FieldDescriptor::CPPTYPE_ENUM: v = orm::Value(static_cast<int32_t>(r->GetEnumValue(m, f))); break;
      case FieldDescriptor::CPPTYPE_INT32: v = orm::Value(r->GetInt32(m, f)); break;
      case FieldDescriptor::CPPTYPE_INT64: v = orm::Value(r->GetInt64(m, f)); break;
      case FieldDescriptor::CPPTYPE_UINT32: v = orm::Value(r->GetUInt32(m, f)); break;
      case FieldDescriptor::CPPTYPE_UINT64: v = orm::Value(r->GetUInt64(m, f)); break;
      case FieldDescriptor::CPPTYPE_FLOAT: v = orm::Value(r->GetFloat(m, f)); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: v = orm::Value(r->GetDouble(m, f)); break;
      case FieldDescriptor::CPPTYPE_BOOL: v = orm::Value(r->GetBool(m, f)); break;
      case FieldDescriptor::CPPTYPE_STRING:
        // String and bytes fields share this C++ type, but only strings have to be UTF-8; bytes
        // may hold anything and become a blob.
        if (f->type() == FieldDescriptor::TYPE_STRING && !ValidUtf8(r->GetString(m, f))) {
          row.error = Errorf("proto: field %s contains invalid UTF-8", f->full_name().c_str());
          return row;
        }
        v = f->type() == FieldDescriptor::TYPE_BYTES ? orm::Value::Blob(r->GetString(m, f))
                                                     : orm::Value(r->GetString(m, f));
        break;
    }
    row.values[name] = v;
  }
  return row;
}

// Clears the message first, then fills it until a field fails. The fields set by then stay, and
// CheckConversions compares them with what the model's ToPB left behind.
Error ReflectToPB(const RowValues& values, Message* out) {
  out->Clear();
  const Reflection* r = out->GetReflection();
  const auto* d = out->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (!Stored(f)) continue;
    auto it = values.find(orm::MemberName(f->name()));
    // A null value still needs an entry; a missing one means that the model has no column for the
    // field.
    if (it == values.end()) return Errorf("no value for %s", f->name().c_str());
    const orm::Value& v = it->second;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        const std::string type = TypeOf(f);
        if (type == "utils.UUID") {
          // MutableMessage makes the field present even for sixteen zero bytes, so an identifier
          // that was absent in the original message comes back present and zero.
          Message* u = r->MutableMessage(out, f);
          u->GetReflection()->SetString(u, u->GetDescriptor()->FindFieldByName("uuid"), v.bytes());
        } else if (type == "google.protobuf.Timestamp") {
          if (!v.is_null()) {
            google::protobuf::Timestamp ts;
            ts.set_seconds(v.time().seconds);
            ts.set_nanos(v.time().nanos);
            r->MutableMessage(out, f)->CopyFrom(ts);
          }
        } else if (type == "google.protobuf.Duration") {
          if (!v.is_null()) {
            google::protobuf::Duration du;
            // Division and remainder both round toward zero, so seconds and nanos get the same
            // sign, as Duration requires: -1'500'000'000 becomes -1 s and -500'000'000 ns.
            du.set_seconds(v.int_value() / 1'000'000'000);
            du.set_nanos(static_cast<int32_t>(v.int_value() % 1'000'000'000));
            r->MutableMessage(out, f)->CopyFrom(du);
          }
        } else if (!r->MutableMessage(out, f)->ParseFromString(v.bytes())) {
          return Error("proto: cannot parse invalid wire-format data");
        }
        break;
      }
      case FieldDescriptor::CPPTYPE_ENUM: r->SetEnumValue(out, f, static_cast<int>(v.int_value())); break;
      case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(out, f, static_cast<int32_t>(v.int_value())); break;
      case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(out, f, v.int_value()); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(out, f, static_cast<uint32_t>(v.uint_value())); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(out, f, v.uint_value()); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(out, f, v.float_value()); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(out, f, v.double_value()); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(out, f, v.bool_value()); break;
      case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(out, f, f->type() == FieldDescriptor::TYPE_BYTES ? v.bytes() : v.text());
        break;
    }
  }
  return Error();
}

// Reads each member through the pointer its column gives. The casts are unchecked, so the kind
// must match the member's real C++ type. The member names must equal what orm::MemberName makes of
// the proto fields, or the maps do not line up.
RowValues ModelValues(const orm::Table& table, const void* model) {
  RowValues out;
  for (const orm::Column& c : table.columns) {
    const void* m = c.Field(model);
    orm::Value v;
    switch (c.kind) {
      case orm::Kind::kInt32: v = orm::Value(*static_cast<const int32_t*>(m)); break;
      case orm::Kind::kInt64: v = orm::Value(*static_cast<const int64_t*>(m)); break;
      case orm::Kind::kUint32: v = orm::Value(*static_cast<const uint32_t*>(m)); break;
      case orm::Kind::kUint64: v = orm::Value(*static_cast<const uint64_t*>(m)); break;
      case orm::Kind::kFloat: v = orm::Value(*static_cast<const float*>(m)); break;
      case orm::Kind::kDouble: v = orm::Value(*static_cast<const double*>(m)); break;
      case orm::Kind::kBool: v = orm::Value(*static_cast<const bool*>(m)); break;
      case orm::Kind::kString: v = orm::Value(*static_cast<const std::string*>(m)); break;
      case orm::Kind::kBytes: v = orm::Value::Blob(*static_cast<const std::string*>(m)); break;
      // Times and durations are optional members; an empty one keeps the default value, as an
      // absent field does in ReflectToORM.
      case orm::Kind::kTime: {
        const auto& t = *static_cast<const std::optional<orm::Time>*>(m);
        if (t) v = orm::Value(*t);
        break;
      }
      case orm::Kind::kDuration: {
        const auto& d = *static_cast<const std::optional<std::chrono::nanoseconds>*>(m);
        // Nanoseconds as a 64-bit integer, the form ReflectToORM gets from SaturatingNanos.
        if (d) v = orm::Value(static_cast<int64_t>(d->count()));
        break;
      }
      case orm::Kind::kCustom: v = c.custom->value(m); break;
    }
    out[std::string(c.member)] = v;
  }
  return out;
}

namespace {

// The limit counts pieces, not bytes: 12 pieces of up to four bytes make at most 48 bytes. The
// quotes, backslash, percent and underscore are characters that SQL text or LIKE patterns treat
// specially. With probability bad, one invalid sequence is added at the end.
std::string RandomText(std::mt19937_64& rng, size_t max, double bad) {
  static const char* kPieces[] = {
      "a", "Z", "0", " ", "_", "%", "'", "\"", "\\", "\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x99\x82", "\xe4\xb8\xad"};
  // A stray continuation byte, a cut sequence, an encoded surrogate, an
  // overlong form.
  static const char* kBad[] = {"\x80", "\xe2\x9c", "\xed\xa0\x80", "\xc0\xaf"};
  size_t n = std::uniform_int_distribution<size_t>(0, max)(rng);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  if (bad > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < bad) s += kBad[rng() % 4];
  return s;
}

std::string RandomBytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// One draw in four takes an edge value, the others the low bits of a fresh draw. The list must not
// be empty, since its size is the divisor.
template <typename T>
T Pick(std::mt19937_64& rng, std::initializer_list<T> edges) {
  if (rng() % 4 == 0) return *(edges.begin() + rng() % edges.size());
  return static_cast<T>(rng());
}

float RandomFloat(std::mt19937_64& rng) {
  switch (rng() % 4) {
    // The divisor must equal the length of the list. The list lives until the end of the full
    // expression, long enough for the value to be copied out.
    case 0: return *(std::initializer_list<float>{0.0f, -0.0f, 0.1f, 1e-40f, 3.4e38f, -1.5f}.begin() + rng() % 6);
    default: {
      uint32_t bits;
      float f;
      do {
        bits = static_cast<uint32_t>(rng());
        // Random bits also spell infinities and NaN. These are drawn again, since a NaN is unequal
        // even to itself and would fail the comparison of equal messages.
        std::memcpy(&f, &bits, 4);
      } while (!std::isfinite(f));
      return f;
    }
  }
}

double RandomDouble(std::mt19937_64& rng) {
  // Besides zero, these are a fraction without an exact binary form, a subnormal number and one
  // close to the largest double.
  if (rng() % 4 == 0) return *(std::initializer_list<double>{0.0, 1.0 / 3.0, -1e-310, 1.7e308}.begin() + rng() % 4);
  uint64_t bits;
  double d;
  do {
    bits = rng();
    std::memcpy(&d, &bits, 8);
  } while (!std::isfinite(d));
  return d;
}

void Fill(std::mt19937_64& rng, Message* m, const RandomOptions& o, int depth);

void FillSpecial(std::mt19937_64& rng, const std::string& type, Message* sub, const RandomOptions& o) {
  const Reflection* r = sub->GetReflection();
  const auto* d = sub->GetDescriptor();
  if (type == "utils.UUID") {
    size_t n = 16;
    if (o.bad_uuid > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < o.bad_uuid) {
      // Lengths the conversion must refuse: nothing, far too short, and one byte to either side of
      // 16.
      n = *(std::initializer_list<size_t>{0, 4, 15, 17}.begin() + rng() % 4);
    }
    // One identifier in eight is all zero bytes, the same value an absent one is stored as.
    r->SetString(sub, d->FindFieldByName("uuid"), rng() % 8 == 0 ? std::string(n, '\0') : RandomBytes(rng, n));
  } else if (type == "google.protobuf.Timestamp") {
    // DATETIME holds 1000-01-01 to 9999-12-31, to the microsecond.
    constexpr int64_t kLow = -30610224000, kHigh = 253402300799;
    int64_t secs = o.storable ? std::uniform_int_distribution<int64_t>(kLow, kHigh)(rng)
                              : std::uniform_int_distribution<int64_t>(-62135596800, kHigh)(rng);
    int32_t nanos = std::uniform_int_distribution<int32_t>(0, 999'999'999)(rng);
    // Cuts the nanoseconds to whole microseconds, so 123'456'789 becomes 123'456'000; the column
    // could not give the rest back.
    if (o.storable) nanos -= nanos % 1000;
    r->SetInt64(sub, d->FindFieldByName("seconds"), secs);
    r->SetInt32(sub, d->FindFieldByName("nanos"), nanos);
  } else {  // google.protobuf.Duration: small, at the edge of 64-bit nanoseconds, or anywhere in its range
    int64_t secs;
    switch (rng() % 3) {
      case 0: secs = std::uniform_int_distribution<int64_t>(-1'000'000, 1'000'000)(rng); break;
      case 1:
        // The limit of 64-bit nanoseconds lies within second 9'223'372'036. One second less always
        // fits, one more never does, and at that second itself the nanos decide, so both outcomes
        // of SaturatingNanos are reached.
        secs = (rng() % 2 ? 1 : -1) * std::uniform_int_distribution<int64_t>(9'223'372'035, 9'223'372'037)(rng);
        break;
      default: secs = std::uniform_int_distribution<int64_t>(-315'576'000'000, 315'576'000'000)(rng); break;
    }
    int32_t nanos = static_cast<int32_t>(rng() % 1'000'000'000);
    // The nanos of a Duration must not have the opposite sign of its seconds; with zero seconds
    // either sign is valid, so a draw decides.
    if (secs < 0 || (secs == 0 && rng() % 2)) nanos = -nanos;
    r->SetInt64(sub, d->FindFieldByName("seconds"), secs);
    r->SetInt32(sub, d->FindFieldByName("nanos"), nanos);
  }
}

void Fill(std::mt19937_64& rng, Message* m, const RandomOptions& o, int depth) {
  const Reflection* r = m->GetReflection();
  const auto* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Setting a second member of a oneof would clear the first, so the first one set is kept. A
    // message member left absent leaves the choice to the members after it.
    if (f->containing_oneof() != nullptr && r->HasOneof(*m, f->containing_oneof())) continue;
    int count = f->is_repeated() ? static_cast<int>(rng() % (o.max_repeated + 1)) : 1;
    for (int k = 0; k < count; ++k) {
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          if (!f->is_repeated() && rng() % 6 == 0) break;  // absent
          // Ends the recursion for message types that contain themselves. The top level is depth
          // 0, so messages at depth 5 still get their scalar fields but no submessages, not even
          // identifiers or times.
          if (depth > 4) break;
          Message* sub = f->is_repeated() ? r->AddMessage(m, f) : r->MutableMessage(m, f);
          const std::string type = f->message_type()->full_name();
          if (type == "utils.UUID" || type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration") {
            FillSpecial(rng, type, sub, o);
          } else {
            Fill(rng, sub, o, depth + 1);
          }
          break;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
          // A third of the numbers come from 0 to 299 whether declared or not, so that unknown
          // enum values are converted too; the rest are declared ones.
          int v = rng() % 3 == 0
                      ? static_cast<int>(rng() % 300)
                      : f->enum_type()->value(static_cast<int>(rng() % f->enum_type()->value_count()))->number();
          if (f->is_repeated()) {
            r->AddEnumValue(m, f, v);
          } else {
            r->SetEnumValue(m, f, v);
          }
          break;
        }
// Makes one case per scalar type, drawing a value and then adding or setting it. An argument may
// contain commas only inside parentheses, as the edge lists within the Pick calls do.
#define TALLOWIN_RANDOM_SCALAR(CPP, SET, ADD, EXPR) \
  case FieldDescriptor::CPP: {                      \
    auto v = EXPR;                                  \
    if (f->is_repeated()) {                         \
      r->ADD(m, f, v);                              \
    } else {                                        \
      r->SET(m, f, v);                              \
    }                                               \
    break;                                          \
  }
          TALLOWIN_RANDOM_SCALAR(
              CPPTYPE_INT32, SetInt32, AddInt32,
              Pick<int32_t>(rng, {0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}))
          TALLOWIN_RANDOM_SCALAR(
              CPPTYPE_INT64, SetInt64, AddInt64,
              Pick<int64_t>(rng, {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}))
          TALLOWIN_RANDOM_SCALAR(CPPTYPE_UINT32, SetUInt32, AddUInt32, Pick<uint32_t>(rng, {0, 1, ~0u}))
          TALLOWIN_RANDOM_SCALAR(CPPTYPE_UINT64, SetUInt64, AddUInt64, Pick<uint64_t>(rng, {0, 1, ~0ull}))
          TALLOWIN_RANDOM_SCALAR(CPPTYPE_FLOAT, SetFloat, AddFloat, RandomFloat(rng))
          TALLOWIN_RANDOM_SCALAR(CPPTYPE_DOUBLE, SetDouble, AddDouble, RandomDouble(rng))
          TALLOWIN_RANDOM_SCALAR(CPPTYPE_BOOL, SetBool, AddBool, rng() % 2 == 0)
          TALLOWIN_RANDOM_SCALAR(
              CPPTYPE_STRING, SetString, AddString,
              f->type() == FieldDescriptor::TYPE_BYTES ? RandomBytes(rng, rng() % 40) : RandomText(rng, 12, o.bad_text))
#undef TALLOWIN_RANDOM_SCALAR
      }
    }
  }
}

}  // namespace

// Clearing comes first because Fill adds to repeated fields and skips a oneof that is already set.
// The generator moves on with each call, so one seed gives a repeatable series of messages; an
// added or removed draw changes everything after it.
void RandomMessage(std::mt19937_64& rng, Message* m, const RandomOptions& options) {
  m->Clear();
  Fill(rng, m, options, 0);
}

}  // namespace tallowin::testing
