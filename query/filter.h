// Evaluation of a filter expression (infoblox.api.Filtering and its nodes)
// against one record.
//
// A record is a protocol-buffers message, read through reflection, or any
// other type that implements Record. A record may also implement Matcher and
// then evaluates filters itself.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/collection_operators.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::query {

// A text, string-array or null test met a value of the wrong kind.
struct TypeMismatchError {
  std::string ReqType;                 // "string", "number" or "nullable"
  std::vector<std::string> FieldPath;  // the condition's field_path

  // "<path joined by .> is not a <ReqType> type"
  std::string Error() const;
};

// A condition's comparison is not one its kind supports.
struct UnsupportedOperatorError {
  std::string Type;  // "string", "[]string" or "number"
  std::string Op;    // name of the condition's type value, or its number

  // "<Op> is not supported for <Type> type"
  std::string Error() const;
};

// The outcome of an evaluation: a truth value or an error (then the value
// is false).
class FilterResult {
 public:
  FilterResult(bool value) : value_(value) {}  // NOLINT
  FilterResult(TypeMismatchError e);           // NOLINT
  FilterResult(UnsupportedOperatorError e);    // NOLINT
  FilterResult(tallowin::Error e);             // NOLINT

  bool ok() const { return failure_ == nullptr; }
  bool value() const { return value_; }
  // The error; empty when ok().
  const tallowin::Error& error() const;
  // The typed error, when the failure is of that kind.
  const TypeMismatchError* type_mismatch() const;
  const UnsupportedOperatorError* unsupported_operator() const;

 private:
  struct Failure;
  bool value_ = false;
  std::shared_ptr<const Failure> failure_;
};

// A field's value as the conditions see it: no value, a text, a number, a
// reference (which may hold nothing), or anything else (bools, bytes, lists,
// maps, oneof groups, nested structures), which no condition accepts.
class FieldValue {
 public:
  enum class Kind : std::uint8_t { kNone, kText, kSigned, kUnsigned, kFloat32, kFloat64, kOther };

  FieldValue() = default;  // no value
  static FieldValue Text(std::string_view text);
  static FieldValue Signed(std::int64_t v);
  static FieldValue Unsigned(std::uint64_t v);
  static FieldValue Float32(float v);
  static FieldValue Float64(double v);
  static FieldValue Other();
  // A reference holding target (itself possibly a reference).
  static FieldValue Reference(const FieldValue& target);
  // A reference that holds nothing.
  static FieldValue EmptyReference();

  bool is_reference() const { return reference_; }
  bool holds_nothing() const { return reference_ && empty_; }
  // The value with every reference followed: no value when one holds nothing.
  FieldValue Followed() const;

  // Kind of the value once followed.
  Kind kind() const { return kind_; }
  bool is_text() const { return !reference_ && kind_ == Kind::kText; }
  bool is_number() const;
  std::string_view text() const { return text_; }
  // The number widened to double (unsigned integers as unsigned).
  double number() const;

 private:
  Kind kind_ = Kind::kNone;
  bool reference_ = false;
  bool empty_ = false;
  std::string_view text_;
  union {
    std::int64_t i;
    std::uint64_t u;
    float f;
    double d;
  } num_{};
};

// One field of a record that is not a protocol-buffers message.
struct RecordField {
  std::string_view name;
  // The declared JSON key, such as "id,omitempty"; its part up to the first
  // comma, even an empty one, names the field in place of name.
  std::optional<std::string_view> json_key;
  FieldValue value;
};

// A structured record that is not a protocol-buffers message. Text values
// handed out must stay valid for as long as the record does.
class Record {
 public:
  virtual ~Record() = default;
  virtual std::size_t FieldCount() const = 0;
  // Field i, in declaration order.
  virtual RecordField FieldAt(std::size_t i) const = 0;
};

// A record that evaluates filters itself.
class Matcher {
 public:
  virtual ~Matcher() = default;
  virtual FilterResult Match(const infoblox::api::Filtering& filter) const = 0;
};

// The record a filter is evaluated against: a message, a Record, or none.
class RecordRef {
 public:
  RecordRef(std::nullptr_t) {}                                     // NOLINT
  RecordRef(const google::protobuf::Message& m) : message_(&m) {}  // NOLINT
  RecordRef(const google::protobuf::Message* m) : message_(m) {}   // NOLINT
  RecordRef(const Record& r) : record_(&r) {}                      // NOLINT
  RecordRef(const Record* r) : record_(r) {}                       // NOLINT

  bool present() const { return message_ != nullptr || record_ != nullptr; }
  const google::protobuf::Message* message() const { return message_; }
  const Record* record() const { return record_; }
  const Matcher* matcher() const;

 private:
  const google::protobuf::Message* message_ = nullptr;
  const Record* record_ = nullptr;
};

// The value of the record field named by the first element of path (further
// elements are ignored), not followed. scratch may back a text value.
FieldValue LookupField(RecordRef record, const google::protobuf::RepeatedPtrField<std::string>& path,
                       std::string* scratch);

// An absent filter is true for every record. A record that implements
// Matcher is asked; otherwise the root node is evaluated.
FilterResult Filter(const infoblox::api::Filtering* filter, RecordRef record);
FilterResult Filter(const infoblox::api::LogicalOperator& op, RecordRef record);
FilterResult Filter(const infoblox::api::StringCondition& c, RecordRef record);
FilterResult Filter(const infoblox::api::NumberCondition& c, RecordRef record);
FilterResult Filter(const infoblox::api::NullCondition& c, RecordRef record);
FilterResult Filter(const infoblox::api::StringArrayCondition& c, RecordRef record);
FilterResult Filter(const infoblox::api::NumberArrayCondition& c, RecordRef record);
// Any filter node given as a message: a Filtering or one of the six node
// types above; any other message fails with
// "<type> type does not implement FilteringExpression".
FilterResult Filter(const google::protobuf::Message& node, RecordRef record);

// The node held by a oneof group, evaluated; a group that is empty or holds
// a normal condition fails with "<wrapper> type does not implement
// FilteringExpression" ("<nil>" for an empty group).
FilterResult FilterRoot(const infoblox::api::Filtering& filter, RecordRef record);
FilterResult FilterLeft(const infoblox::api::LogicalOperator& op, RecordRef record);
FilterResult FilterRight(const infoblox::api::LogicalOperator& op, RecordRef record);

// Store a copy of node in the group root, left or right. No node clears the
// group. A node that is not a LogicalOperator or one of the five evaluable
// conditions leaves the group unchanged and gives
// "Filtering.Root cannot be assigned to type <type>" (Left, Right likewise).
tallowin::Error SetRoot(infoblox::api::Filtering& filter, const google::protobuf::Message* node);
tallowin::Error SetLeft(infoblox::api::LogicalOperator& op, const google::protobuf::Message* node);
tallowin::Error SetRight(infoblox::api::LogicalOperator& op, const google::protobuf::Message* node);

}  // namespace tallowin::query
