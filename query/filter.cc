// Evaluation of filter expressions.
#include "query/filter.h"

#include <google/protobuf/descriptor.h>
#include <re2/re2.h>

#include <cmath>
#include <variant>

#include "util/enum_text.h"
#include "util/unicode.h"

namespace tallowin::query {

namespace api = infoblox::api;
namespace pb = google::protobuf;

// Evaluates a filter tree against one record and gives a truth value or an error. The entry taking
// a Filtering pointer asks the record's own Matcher if it has one, and otherwise goes through
// FilterRoot to the overload for the root node. Logical operators recurse through FilterLeft and
// FilterRight; conditions look up their field, check its kind, compare, and apply is_negative
// last. Errors return up the tree as they are and are not negated. SetRoot, SetLeft and SetRight
// build such trees through Store, which copies the node it is given.
struct FilterResult::Failure {
  tallowin::Error error;
  // Holds monostate for a plain error, so type_mismatch() and unsupported_operator() both give
  // null and only the text is left.
  std::variant<std::monostate, TypeMismatchError, UnsupportedOperatorError> typed;
};

namespace {

std::string JoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The dot goes before each element but the first, so empty elements stay visible: {"a", "",
    // "b"} gives "a..b".
    if (i > 0) out.push_back('.');
    out += path[i];
  }
  return out;
}

// Copies the whole path out of the condition, so the error stays usable after the filter is gone.
// The path is reported in full although the lookup uses only its first element.
TypeMismatchError Mismatch(std::string req, const pb::RepeatedPtrField<std::string>& path) {
  return TypeMismatchError{std::move(req), std::vector<std::string>(path.begin(), path.end())};
}

FilterResult NotFilteringExpression(std::string_view type_name) {
  return tallowin::Error(std::string(type_name) + " type does not implement FilteringExpression");
}

// The value named by path, every reference followed.
FieldValue Follow(RecordRef record, const pb::RepeatedPtrField<std::string>& path, std::string* scratch) {
  // An unset optional field becomes a value of kind kNone here, so text and number conditions
  // report it as a mismatch instead of comparing it as empty or zero.
  return LookupField(record, path, scratch).Followed();
}

}  // namespace

std::string TypeMismatchError::Error() const { return JoinPath(FieldPath) + " is not a " + ReqType + " type"; }

std::string UnsupportedOperatorError::Error() const { return Op + " is not supported for " + Type + " type"; }

FilterResult::FilterResult(TypeMismatchError e) {
  auto f = std::make_shared<Failure>();
  // The text must be built before e is moved from on the next line.
  f->error = tallowin::Error(e.Error());
  f->typed = std::move(e);
  // Copies of a result share this one failure, which is const from here on.
  failure_ = std::move(f);
}

FilterResult::FilterResult(UnsupportedOperatorError e) {
  auto f = std::make_shared<Failure>();
  f->error = tallowin::Error(e.Error());
  f->typed = std::move(e);
  failure_ = std::move(f);
}

// Even an empty Error makes the result a failure, because ok() looks only at whether failure_ is
// set.
FilterResult::FilterResult(tallowin::Error e) {
  auto f = std::make_shared<Failure>();
  f->error = std::move(e);
  failure_ = std::move(f);
}

const tallowin::Error& FilterResult::error() const {
  // Success has no Failure to refer to, so a static empty error stands in. For a failure, the
  // reference returned lasts only as long as some copy of the result.
  static const tallowin::Error none;
  return failure_ ? failure_->error : none;
}

const TypeMismatchError* FilterResult::type_mismatch() const {
  // get_if gives null when the variant holds another alternative, so null means either success or
  // a failure of another kind.
  return failure_ ? std::get_if<TypeMismatchError>(&failure_->typed) : nullptr;
}

const UnsupportedOperatorError* FilterResult::unsupported_operator() const {
  return failure_ ? std::get_if<UnsupportedOperatorError>(&failure_->typed) : nullptr;
}

FilterResult Filter(const api::StringCondition& c, RecordRef record) {
  // May back the text in v, so it has to live until the comparison is done.
  std::string scratch;
  FieldValue v = Follow(record, c.field_path(), &scratch);
  if (!v.is_text()) return Mismatch("string", c.field_path());
  std::string_view text = v.text();
  std::string_view value = c.value();
  bool result = false;
  switch (c.type()) {
    case api::StringCondition::EQ: result = text == value; break;
    case api::StringCondition::MATCH: {
      // The pattern comes from the caller: RE2 runs in time linear in the
      // text whatever the pattern, and rejects patterns too large to build.
      RE2::Options options;
      options.set_log_errors(false);
      // Built anew for each evaluation, so a bad pattern is reported only when this condition is
      // reached; a logical operator that stops after its left side hides it.
      RE2 re(value, options);
      if (!re.ok()) return tallowin::Error("error parsing regexp: " + re.error());
      // The match is unanchored: pattern "b" matches "abc", while "^b$" does not.
      result = RE2::PartialMatch(text, re);
      break;
    }
    // Byte-wise comparison, bytes taken as unsigned.
    case api::StringCondition::GT: result = text > value; break;
    case api::StringCondition::GE: result = text >= value; break;
    case api::StringCondition::LT: result = text < value; break;
    case api::StringCondition::LE: result = text <= value; break;
    case api::StringCondition::IEQ: result = util::EqualSimpleLower(text, value); break;
    default:
      // An unsupported type is an error, not false, so is_negative cannot turn it into true. The
      // field's kind was checked first, so a wrong field is reported ahead of a wrong operator.
      return UnsupportedOperatorError{"string", util::EnumText(api::StringCondition_Type_descriptor(), c.type())};
  }
  // Unequal acts as exclusive or: a true result with is_negative set gives true != true, which is
  // false.
  return result != c.is_negative();
}

FilterResult Filter(const api::NumberCondition& c, RecordRef record) {
  std::string scratch;
  FieldValue v = Follow(record, c.field_path(), &scratch);
  if (!v.is_number()) return Mismatch("number", c.field_path());
  // Both sides are compared as doubles, so integers beyond 2^53 may round: a field of
  // 9007199254740993 equals a value of 9007199254740992. A NaN on either side makes all five
  // comparisons false, and a negated condition then true.
  double x = v.number();
  double value = c.value();
  bool result = false;
  switch (c.type()) {
    case api::NumberCondition::EQ: result = x == value; break;
    case api::NumberCondition::GT: result = x > value; break;
    case api::NumberCondition::GE: result = x >= value; break;
    case api::NumberCondition::LT: result = x < value; break;
    case api::NumberCondition::LE: result = x <= value; break;
    default:
      return UnsupportedOperatorError{"number", util::EnumText(api::NumberCondition_Type_descriptor(), c.type())};
  }
  return result != c.is_negative();
}

FilterResult Filter(const api::NullCondition& c, RecordRef record) {
  std::string scratch;
  // Uses LookupField and not Follow, because following drops the reference mark that this test
  // needs.
  FieldValue v = LookupField(record, c.field_path(), &scratch);
  // Scalars without presence, oneof groups and unknown names are not references, so testing them
  // for null is an error and not "not null".
  if (!v.is_reference()) return Mismatch("nullable", c.field_path());
  return v.holds_nothing() != c.is_negative();
}

FilterResult Filter(const api::StringArrayCondition& c, RecordRef record) {
  std::string scratch;
  FieldValue v = Follow(record, c.field_path(), &scratch);
  if (!v.is_text()) return Mismatch("string", c.field_path());
  if (c.type() != api::StringArrayCondition::IN) {
    return UnsupportedOperatorError{"[]string", util::EnumText(api::StringArrayCondition_Type_descriptor(), c.type())};
  }
  // With an empty list nothing is found, so the result is is_negative itself.
  bool found = false;
  for (const std::string& s : c.values()) {
    if (s == v.text()) {
      found = true;
      break;
    }
  }
  return found != c.is_negative();
}

FilterResult Filter(const api::NumberArrayCondition& c, RecordRef record) {
  std::string scratch;
  FieldValue v = Follow(record, c.field_path(), &scratch);
  if (!v.is_number()) return Mismatch("number", c.field_path());
  if (c.type() != api::NumberArrayCondition::IN) {
    return UnsupportedOperatorError{"number", util::EnumText(api::NumberArrayCondition_Type_descriptor(), c.type())};
  }
  double x = v.number();
  bool found = false;
  for (double d : c.values()) {
    // Exact equality of doubles: a float field holding 0.1f widens to about 0.1000000015 and is
    // not found in a list holding 0.1.
    if (d == x) {
      found = true;
      break;
    }
  }
  return found != c.is_negative();
}

namespace {

// Compares descriptor addresses, so a type of the same name from another descriptor pool does not
// count. Filtering is not in the list, so a whole filter cannot be stored as a node.
bool Evaluable(const pb::Descriptor* d) {
  return d == api::LogicalOperator::descriptor() || d == api::StringCondition::descriptor() ||
         d == api::NumberCondition::descriptor() || d == api::NullCondition::descriptor() ||
         d == api::StringArrayCondition::descriptor() || d == api::NumberArrayCondition::descriptor();
}

}  // namespace

// The groups are read through their generated accessors: reflection here
// costs several times the evaluation itself.
FilterResult FilterLeft(const api::LogicalOperator& op, RecordRef record) {
  switch (op.left_case()) {
    // Leads back into the operator overload, so the stack grows with the nesting of the tree.
    case api::LogicalOperator::kLeftOperator: return Filter(op.left_operator(), record);
    case api::LogicalOperator::kLeftStringCondition: return Filter(op.left_string_condition(), record);
    case api::LogicalOperator::kLeftNumberCondition: return Filter(op.left_number_condition(), record);
    case api::LogicalOperator::kLeftNullCondition: return Filter(op.left_null_condition(), record);
    case api::LogicalOperator::kLeftStringArrayCondition: return Filter(op.left_string_array_condition(), record);
    case api::LogicalOperator::kLeftNumberArrayCondition: return Filter(op.left_number_array_condition(), record);
    case api::LogicalOperator::kLeftNormalCondition:
      return NotFilteringExpression("infoblox.api.LogicalOperator_LeftNormalCondition");
    case api::LogicalOperator::kLeftNormalArrayCondition:
      return NotFilteringExpression("infoblox.api.LogicalOperator_LeftNormalArrayCondition");
    // An empty group fails; it does not pass the record.
    default: return NotFilteringExpression("<nil>");
  }
}

// Same mapping as FilterLeft for the other group. The operator overload calls it only when the
// left side has not settled the result.
FilterResult FilterRight(const api::LogicalOperator& op, RecordRef record) {
  switch (op.right_case()) {
    case api::LogicalOperator::kRightOperator: return Filter(op.right_operator(), record);
    case api::LogicalOperator::kRightStringCondition: return Filter(op.right_string_condition(), record);
    case api::LogicalOperator::kRightNumberCondition: return Filter(op.right_number_condition(), record);
    case api::LogicalOperator::kRightNullCondition: return Filter(op.right_null_condition(), record);
    case api::LogicalOperator::kRightStringArrayCondition: return Filter(op.right_string_array_condition(), record);
    case api::LogicalOperator::kRightNumberArrayCondition: return Filter(op.right_number_array_condition(), record);
    case api::LogicalOperator::kRightNormalCondition:
      return NotFilteringExpression("infoblox.api.LogicalOperator_RightNormalCondition");
    case api::LogicalOperator::kRightNormalArrayCondition:
      return NotFilteringExpression("infoblox.api.LogicalOperator_RightNormalArrayCondition");
    default: return NotFilteringExpression("<nil>");
  }
}

// Does not ask the record's Matcher, so a Matcher that is also a Record can pass itself here to
// get the standard evaluation without being called again.
FilterResult FilterRoot(const api::Filtering& filter, RecordRef record) {
  switch (filter.root_case()) {
    case api::Filtering::kOperator: return Filter(filter.operator_(), record);
    case api::Filtering::kStringCondition: return Filter(filter.string_condition(), record);
    case api::Filtering::kNumberCondition: return Filter(filter.number_condition(), record);
    case api::Filtering::kNullCondition: return Filter(filter.null_condition(), record);
    case api::Filtering::kStringArrayCondition: return Filter(filter.string_array_condition(), record);
    case api::Filtering::kNumberArrayCondition: return Filter(filter.number_array_condition(), record);
    case api::Filtering::kNormalCondition: return NotFilteringExpression("infoblox.api.Filtering_NormalCondition");
    case api::Filtering::kNormalArrayCondition:
      return NotFilteringExpression("infoblox.api.Filtering_NormalArrayCondition");
    default: return NotFilteringExpression("<nil>");
  }
}

FilterResult Filter(const api::LogicalOperator& op, RecordRef record) {
  FilterResult left = FilterLeft(op, record);
  // A failing left side ends the evaluation, even under OR where the right side might have been
  // true.
  if (!left.ok()) return left;
  // Short circuit: AND after false, OR after true. Any other type number
  // gives the right node's result.
  if (op.type() == api::LogicalOperator::AND && !left.value()) return op.is_negative();
  // The result before negation is true, so the answer is the opposite of is_negative. The right
  // side is not evaluated, and an error in it goes unreported.
  if (op.type() == api::LogicalOperator::OR && left.value()) return !op.is_negative();
  FilterResult right = FilterRight(op, record);
  if (!right.ok()) return right;
  // Here the right side alone decides: true AND x is x, and false OR x is x.
  return right.value() != op.is_negative();
}

FilterResult Filter(const api::Filtering* filter, RecordRef record) {
  // Comes before any use of the record, so an absent filter is true even without a record, and a
  // Matcher is not consulted.
  if (filter == nullptr) return true;
  if (const Matcher* m = record.matcher()) return m->Match(*filter);
  return FilterRoot(*filter, record);
}

namespace {

// node as the generated type T when it is one.
template <typename T>
const T* As(const pb::Message& node) {
  return node.GetDescriptor() == T::descriptor() ? pb::DynamicCastToGenerated<T>(&node) : nullptr;
}

}  // namespace

// Finds the node's type at run time. As returns a pointer to the concrete type, so each call below
// picks that type's own overload and not this one again.
FilterResult Filter(const pb::Message& node, RecordRef record) {
  if (const auto* n = As<api::StringCondition>(node)) return Filter(*n, record);
  if (const auto* n = As<api::NumberCondition>(node)) return Filter(*n, record);
  if (const auto* n = As<api::LogicalOperator>(node)) return Filter(*n, record);
  if (const auto* n = As<api::StringArrayCondition>(node)) return Filter(*n, record);
  if (const auto* n = As<api::NumberArrayCondition>(node)) return Filter(*n, record);
  if (const auto* n = As<api::NullCondition>(node)) return Filter(*n, record);
  // Must pass the pointer: with *f the call would resolve to this same overload and recurse
  // without end.
  if (const auto* f = As<api::Filtering>(node)) return Filter(f, record);
  return NotFilteringExpression(node.GetDescriptor()->full_name());
}

namespace {

// Stores a copy of node as the member of group that has node's type. The
// copy is complete before the group changes, so a node taken from inside
// target is stored whole.
tallowin::Error Store(pb::Message& target, std::string_view group_name, std::string_view label,
                      const pb::Message* node) {
  const pb::Reflection* r = target.GetReflection();
  // group_name must name a oneof of target, since the result is used unchecked; the three setters
  // pass fixed names.
  const pb::OneofDescriptor* group = target.GetDescriptor()->FindOneofByName(std::string(group_name));
  if (node == nullptr) {
    r->ClearOneof(&target, group);
    return {};
  }
  const pb::Descriptor* d = node->GetDescriptor();
  // Tested before target is touched, so a refused node leaves the group as it was.
  if (!Evaluable(d)) {
    return tallowin::Error("Filtering." + std::string(label) + " cannot be assigned to type " + d->full_name());
  }
  for (int i = 0; i < group->field_count(); ++i) {
    const pb::FieldDescriptor* member = group->field(i);
    // The member is found by message type alone, so the first member of that type is taken. Scalar
    // members have no message type and are passed over.
    if (member->message_type() != d) continue;
    pb::Message* copy = pb::MessageFactory::generated_factory()->GetPrototype(d)->New();
    copy->CopyFrom(*node);
    // target takes ownership of copy and drops the group's previous member. That member may
    // contain node, as when an operator's grandchild is moved up to replace its parent.
    r->SetAllocatedMessage(&target, copy, member);
    break;
  }
  return {};
}

}  // namespace

tallowin::Error SetRoot(api::Filtering& filter, const pb::Message* node) { return Store(filter, "root", "Root", node); }

tallowin::Error SetLeft(api::LogicalOperator& op, const pb::Message* node) { return Store(op, "left", "Left", node); }

tallowin::Error SetRight(api::LogicalOperator& op, const pb::Message* node) {
  return Store(op, "right", "Right", node);
}

}  // namespace tallowin::query
