// Field values of records and the lookup of a field by name.
#include <google/protobuf/descriptor.h>

#include "query/filter.h"

namespace tallowin::query {

namespace pb = google::protobuf;

// Represents field values and finds a record's field by name for the conditions to test.
// LookupField takes the first path element and searches either a message, through reflection, or a
// Record, through its field list. Fields that can be unset come back as references, which lets a
// null test tell unset from zero, while other conditions call Followed() first. Text is held as a
// view and not copied, so the record and the scratch string must outlive the value.
FieldValue FieldValue::Text(std::string_view text) {
  FieldValue v;
  v.kind_ = Kind::kText;
  v.text_ = text;
  return v;
}

FieldValue FieldValue::Signed(std::int64_t x) {
  FieldValue v;
  v.kind_ = Kind::kSigned;
  // number() picks the union member by kind_, so the two must be set together.
  v.num_.i = x;
  return v;
}

FieldValue FieldValue::Unsigned(std::uint64_t x) {
  FieldValue v;
  v.kind_ = Kind::kUnsigned;
  v.num_.u = x;
  return v;
}

FieldValue FieldValue::Float32(float x) {
  FieldValue v;
  v.kind_ = Kind::kFloat32;
  v.num_.f = x;
  return v;
}

FieldValue FieldValue::Float64(double x) {
  FieldValue v;
  v.kind_ = Kind::kFloat64;
  v.num_.d = x;
  return v;
}

FieldValue FieldValue::Other() {
  FieldValue v;
  v.kind_ = Kind::kOther;
  return v;
}

// Folds a chain of references into one mark on a copy of the target, so Followed() needs no loop.
FieldValue FieldValue::Reference(const FieldValue& target) {
  FieldValue v = target;
  v.reference_ = true;
  // Following a chain of references ends at the target's final value; a
  // reference further down that holds nothing leaves no value.
  if (target.reference_ && target.empty_) v.kind_ = Kind::kNone;
  // Only the outermost reference counts for a null test: a reference to an empty reference does
  // not hold nothing, yet has no value once followed.
  v.empty_ = false;
  return v;
}

FieldValue FieldValue::EmptyReference() {
  FieldValue v;
  v.reference_ = true;
  v.empty_ = true;
  return v;
}

FieldValue FieldValue::Followed() const {
  FieldValue v = *this;
  v.reference_ = false;
  v.empty_ = false;
  return v;
}

bool FieldValue::is_number() const {
  // A reference to a number is not itself a number; callers follow it first.
  if (reference_) return false;
  switch (kind_) {
    case Kind::kSigned:
    case Kind::kUnsigned:
    case Kind::kFloat32:
    case Kind::kFloat64: return true;
    default: return false;
  }
}

double FieldValue::number() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<double>(num_.i);
    // Read as unsigned, the largest 64-bit value becomes about 1.8e19 and not -1.
    case Kind::kUnsigned: return static_cast<double>(num_.u);
    case Kind::kFloat32: return static_cast<double>(num_.f);
    case Kind::kFloat64: return num_.d;
    // Zero is also what a text or a missing value gives, so check is_number() first.
    default: return 0;
  }
}

// Casts across from Record to Matcher, so it succeeds only for an object that derives from both.
// For a message or no record the pointer is null, and so is the result.
const Matcher* RecordRef::matcher() const { return dynamic_cast<const Matcher*>(record_); }

namespace {

// The value of one singular or repeated field of m.
FieldValue MessageFieldValue(const pb::Message& m, const pb::Reflection& r, const pb::FieldDescriptor* f,
                             std::string* scratch) {
  // Must come first: HasField below may not be called on repeated fields.
  if (f->is_repeated()) return FieldValue::Other();  // lists and maps
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
    // A set message can be tested for null but fails text and number conditions.
    return r.HasField(m, f) ? FieldValue::Reference(FieldValue::Other()) : FieldValue::EmptyReference();
  }
  // A scalar without presence passes this line and reads as its default, so an unset one gives 0
  // or "" and not null.
  if (f->has_presence() && !r.HasField(m, f)) return FieldValue::EmptyReference();
  FieldValue v;
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_STRING:
      if (f->type() == pb::FieldDescriptor::TYPE_BYTES) {
        v = FieldValue::Other();
      } else {
        // Reflection returns the stored string or fills scratch, so the view may point into
        // either.
        v = FieldValue::Text(r.GetStringReference(m, f, scratch));
      }
      break;
    case pb::FieldDescriptor::CPPTYPE_INT32: v = FieldValue::Signed(r.GetInt32(m, f)); break;
    case pb::FieldDescriptor::CPPTYPE_INT64: v = FieldValue::Signed(r.GetInt64(m, f)); break;
    case pb::FieldDescriptor::CPPTYPE_UINT32: v = FieldValue::Unsigned(r.GetUInt32(m, f)); break;
    case pb::FieldDescriptor::CPPTYPE_UINT64: v = FieldValue::Unsigned(r.GetUInt64(m, f)); break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT: v = FieldValue::Float32(r.GetFloat(m, f)); break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: v = FieldValue::Float64(r.GetDouble(m, f)); break;
    // Enums compare by number, not by name.
    case pb::FieldDescriptor::CPPTYPE_ENUM: v = FieldValue::Signed(r.GetEnumValue(m, f)); break;
    default: v = FieldValue::Other(); break;  // bool
  }
  // Marked as a reference so that null conditions accept the field.
  return f->has_presence() ? FieldValue::Reference(v) : v;
}

FieldValue LookupMessage(const pb::Message& m, std::string_view name, std::string* scratch) {
  const pb::Descriptor* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    // Proto3 optional fields sit in synthetic oneofs, which this call does not report, so they are
    // matched by name below like plain fields.
    if (const pb::OneofDescriptor* group = f->real_containing_oneof()) {
      // A oneof group is one field, named by the group, at the place of its
      // first member; its members cannot be named.
      if (group->field(0) == f && group->name() == name) return FieldValue::Other();
      continue;
    }
    // Either name works, so display_name is also found as "displayName". The first match in
    // declaration order wins.
    if (f->name() == name || (f->json_name() != f->name() && f->json_name() == name)) {
      return MessageFieldValue(m, *m.GetReflection(), f, scratch);
    }
  }
  // No value at all, so each kind of condition reports a mismatch for an unknown name.
  return {};
}

FieldValue LookupRecord(const Record& r, std::string_view name) {
  for (std::size_t i = 0, n = r.FieldCount(); i < n; ++i) {
    RecordField f = r.FieldAt(i);
    std::string_view field_name = f.name;
    // "id,omitempty" gives "id" and ",omitempty" gives an empty name. Without a comma, find
    // returns npos and substr keeps the whole key.
    if (f.json_key) field_name = f.json_key->substr(0, f.json_key->find(','));
    if (field_name == name) return f.value;
  }
  return {};
}

}  // namespace

FieldValue LookupField(RecordRef record, const pb::RepeatedPtrField<std::string>& path, std::string* scratch) {
  // Only the first element of the path is used.
  if (path.empty()) return {};
  if (record.message() != nullptr) return LookupMessage(*record.message(), path.Get(0), scratch);
  if (record.record() != nullptr) return LookupRecord(*record.record(), path.Get(0));
  // No record behaves like an unknown field.
  return {};
}

}  // namespace tallowin::query
