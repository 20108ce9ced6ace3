// Filter evaluation against protocol-buffers records (a dynamic message of a
// schema built here, and the collection-query messages themselves) and
// against records of our own.
#include "query/filter.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace tallowin::query {
namespace {

namespace api = infoblox::api;
namespace pb = google::protobuf;

// A schema with a field of every kind the conditions tell apart.
constexpr char kItemSchema[] = R"pb(
  name: "fixture/item.proto"
  package: "fixture"
  syntax: "proto3"
  enum_type {
    name: "State"
    value { name: "S0" number: 0 }
    value { name: "S1" number: 1 }
    value { name: "S2" number: 2 }
  }
  message_type {
    name: "Item"
    field { name: "name" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL json_name: "name" }
    field { name: "display_name" number: 2 type: TYPE_STRING label: LABEL_OPTIONAL json_name: "displayName" }
    field { name: "count" number: 3 type: TYPE_INT32 label: LABEL_OPTIONAL json_name: "count" }
    field { name: "big" number: 4 type: TYPE_INT64 label: LABEL_OPTIONAL json_name: "big" }
    field { name: "ucount" number: 5 type: TYPE_UINT32 label: LABEL_OPTIONAL json_name: "ucount" }
    field { name: "huge" number: 6 type: TYPE_UINT64 label: LABEL_OPTIONAL json_name: "huge" }
    field { name: "ratio" number: 7 type: TYPE_FLOAT label: LABEL_OPTIONAL json_name: "ratio" }
    field { name: "score" number: 8 type: TYPE_DOUBLE label: LABEL_OPTIONAL json_name: "score" }
    field { name: "active" number: 9 type: TYPE_BOOL label: LABEL_OPTIONAL json_name: "active" }
    field { name: "blob" number: 10 type: TYPE_BYTES label: LABEL_OPTIONAL json_name: "blob" }
    field {
      name: "state"
      number: 11
      type: TYPE_ENUM
      type_name: ".fixture.State"
      label: LABEL_OPTIONAL
      json_name: "state"
    }
    field {
      name: "child"
      number: 12
      type: TYPE_MESSAGE
      type_name: ".fixture.Item"
      label: LABEL_OPTIONAL
      json_name: "child"
    }
    field {
      name: "nick"
      number: 13
      type: TYPE_STRING
      label: LABEL_OPTIONAL
      json_name: "nick"
      oneof_index: 1
      proto3_optional: true
    }
    field {
      name: "level"
      number: 14
      type: TYPE_INT32
      label: LABEL_OPTIONAL
      json_name: "level"
      oneof_index: 2
      proto3_optional: true
    }
    field { name: "tags" number: 15 type: TYPE_STRING label: LABEL_REPEATED json_name: "tags" }
    field { name: "pick_text" number: 16 type: TYPE_STRING label: LABEL_OPTIONAL json_name: "pickText" oneof_index: 0 }
    field { name: "pick_num" number: 17 type: TYPE_INT32 label: LABEL_OPTIONAL json_name: "pickNum" oneof_index: 0 }
    field {
      name: "parent"
      number: 18
      type: TYPE_MESSAGE
      type_name: ".fixture.Item"
      label: LABEL_OPTIONAL
      json_name: "parent"
    }
    oneof_decl { name: "pick" }
    oneof_decl { name: "_nick" }
    oneof_decl { name: "_level" }
  }
)pb";

// ucount is above the largest int32 and huge is the largest uint64, so reading either as signed
// would turn it negative. child and level are left unset while parent is set but empty, which lets
// the null tests tell presence from content.
constexpr char kItemValues[] = R"pb(
  name: "xaby"
  display_name: "Zoë"
  count: 7
  big: -3
  ucount: 4000000000
  huge: 18446744073709551615
  ratio: 0.5
  score: 2.5
  active: true
  blob: "b"
  state: S2
  nick: "nk"
  tags: "x"
  pick_text: "p"
  parent {}
)pb";

// Builds the fixture schema at run time and hands out messages of its Item type. Dynamic messages
// rely on type data held by the factory, so a message from Make must not outlive the Items object;
// the tests declare items first, and locals are destroyed in reverse order.
class Items {
 public:
  Items() {
    pb::FileDescriptorProto file;
    EXPECT_TRUE(pb::TextFormat::ParseFromString(kItemSchema, &file));
    const pb::FileDescriptor* fd = pool_.BuildFile(file);
    EXPECT_NE(fd, nullptr);
    prototype_ = factory_.GetPrototype(fd->FindMessageTypeByName("Item"));
  }
  std::unique_ptr<pb::Message> Make(const std::string& text) {
    std::unique_ptr<pb::Message> m(prototype_->New());
    EXPECT_TRUE(pb::TextFormat::ParseFromString(text, m.get())) << text;
    return m;
  }

 private:
  // Members are destroyed bottom to top, so the factory goes before the pool whose descriptors it
  // uses. Keep this order.
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_;
  const pb::Message* prototype_ = nullptr;
};

api::Filtering ParseFilter(const std::string& text) {
  api::Filtering f;
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

// A record of our own: fields named by JSON keys where declared, some
// behind references.
class Row : public Record {
 public:
  std::size_t FieldCount() const override { return 6; }
  // A field gives its plain name, an optional JSON tag and a value. The part of the tag before the
  // comma is the key: "id,omitempty" makes the field answer to "id", and ",omitempty" to the empty
  // name. With no tag the plain name is used. The default case stands for index 5, so FieldCount
  // must change along with this switch.
  RecordField FieldAt(std::size_t i) const override {
    switch (i) {
      case 0: return {"ID", "id,omitempty", FieldValue::Text("r1")};
      case 1: return {"Label", std::nullopt, FieldValue::Text("lbl")};
      case 2: return {"Hidden", ",omitempty", FieldValue::Text("h")};
      case 3: return {"Ptr", std::nullopt, FieldValue::Reference(FieldValue::Text("p"))};
      case 4: return {"Nil", std::nullopt, FieldValue::EmptyReference()};
      default: return {"PtrPtr", std::nullopt, FieldValue::Reference(FieldValue::Reference(FieldValue::Signed(5)))};
    }
  }
};

// A record that answers filters itself.
class SelfMatching : public Row, public Matcher {
 public:
  // Answers from the kind of condition alone and ignores its contents, so the outcome can differ
  // from what normal evaluation gives. That difference shows who decided.
  FilterResult Match(const api::Filtering& f) const override {
    ++asked;
    return f.has_string_condition();
  }
  mutable int asked = 0;
};

struct Case {
  const char* name;
  const char* filter;
  // Read only when want_error is null; a failing case must give false whatever stands here.
  bool want;
  const char* want_error;  // null when none
};

// Runs one table row. On an expected error the value is checked too: a failed filter must report
// false, so a caller that looks at the value alone does not let the record through.
void Check(const Case& c, RecordRef record) {
  api::Filtering f = ParseFilter(c.filter);
  FilterResult r = Filter(&f, record);
  if (c.want_error != nullptr) {
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.want_error) << c.name;
    EXPECT_FALSE(r.value()) << c.name;
  } else {
    EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << c.name;
  }
}

// The rows also fix which complaint comes first. The field's kind is checked before the operator,
// so path count.x with the undeclared type 9 fails as "not a string type", while name with type 9
// fails on the operator. Lookup goes by the first path element, but the error joins the whole path
// with dots.
TEST(FilterTest, ConditionsOnMessageFields) {
  Items items;
  auto item = items.Make(kItemValues);
  // Some rows in numbers: state S2 counts as 2, so 2 > 1.5 holds. ucount 4000000000 > 3e9 holds as
  // unsigned, while the same bits as int32 are -294967296. ratio 0.5 has an exact float form, so
  // widening it to double keeps it equal to 0.5. Equality and GE against NaN are false, and
  // is_negative turns the equality row into true.
  const Case cases[] = {
      {"empty root", "", false, "<nil> type does not implement FilteringExpression"},
      {"normal root", "normal_condition { field_path: 'name' }", false,
       "infoblox.api.Filtering_NormalCondition type does not implement FilteringExpression"},
      {"normal array root", "normal_array_condition { field_path: 'name' }", false,
       "infoblox.api.Filtering_NormalArrayCondition type does not implement FilteringExpression"},
      // Text tests.
      {"EQ", "string_condition { field_path: 'name' value: 'xaby' }", true, nullptr},
      {"EQ negated", "string_condition { field_path: 'name' value: 'xaby' is_negative: true }", false, nullptr},
      {"EQ differs", "string_condition { field_path: 'name' value: 'xab' }", false, nullptr},
      {"only the first path element", "string_condition { field_path: ['name', 'first'] value: 'xaby' }", true,
       nullptr},
      {"JSON name", "string_condition { field_path: 'displayName' value: 'Zoë' }", true, nullptr},
      {"schema name", "string_condition { field_path: 'display_name' value: 'Zoë' }", true, nullptr},
      {"MATCH searches", "string_condition { field_path: 'name' value: 'ab' type: MATCH }", true, nullptr},
      {"MATCH anchored", "string_condition { field_path: 'name' value: '^ab' type: MATCH }", false, nullptr},
      {"MATCH bad pattern", "string_condition { field_path: 'name' value: '(' type: MATCH }", false,
       "error parsing regexp: missing ): ("},
      {"GT", "string_condition { field_path: 'name' value: 'b' type: GT }", true, nullptr},
      {"GE equal", "string_condition { field_path: 'name' value: 'xaby' type: GE }", true, nullptr},
      {"LT", "string_condition { field_path: 'name' value: 'b' type: LT }", false, nullptr},
      {"LE prefix", "string_condition { field_path: 'name' value: 'xab' type: LE }", false, nullptr},
      // 'é' starts with byte 0xC3, above every ASCII byte.
      {"GT bytes unsigned", "string_condition { field_path: 'name' value: 'é' type: GT }", false, nullptr},
      {"LT bytes unsigned", "string_condition { field_path: 'name' value: 'é' type: LT }", true, nullptr},
      {"IEQ", "string_condition { field_path: 'name' value: 'XABY' type: IEQ }", true, nullptr},
      {"IEQ beyond ASCII", "string_condition { field_path: 'display_name' value: 'ZOË' type: IEQ }", true, nullptr},
      {"IEQ differs", "string_condition { field_path: 'name' value: 'XAB' type: IEQ }", false, nullptr},
      {"undeclared text comparison", "string_condition { field_path: 'name' value: 'x' type: 9 }", false,
       "9 is not supported for string type"},
      {"optional text that is set", "string_condition { field_path: 'nick' value: 'nk' }", true, nullptr},
      {"text test on a number", "string_condition { field_path: 'count' value: '7' }", false,
       "count is not a string type"},
      {"kind before operator", "string_condition { field_path: ['count', 'x'] type: 9 }", false,
       "count.x is not a string type"},
      {"text test on bool", "string_condition { field_path: 'active' }", false, "active is not a string type"},
      {"text test on bytes", "string_condition { field_path: 'blob' }", false, "blob is not a string type"},
      {"text test on a list", "string_condition { field_path: 'tags' value: 'x' }", false, "tags is not a string type"},
      {"oneof members cannot be named", "string_condition { field_path: 'pick_text' value: 'p' }", false,
       "pick_text is not a string type"},
      {"text test on a oneof group", "string_condition { field_path: 'pick' value: 'p' }", false,
       "pick is not a string type"},
      {"text test on a message", "string_condition { field_path: 'parent' }", false, "parent is not a string type"},
      {"no such field", "string_condition { field_path: 'nope' }", false, "nope is not a string type"},
      {"empty path", "string_condition { }", false, " is not a string type"},
      // Number tests.
      {"enum as number", "number_condition { field_path: 'state' value: 1.5 type: GT }", true, nullptr},
      {"int32 EQ", "number_condition { field_path: 'count' value: 7 }", true, nullptr},
      {"int64 LT", "number_condition { field_path: 'big' value: 0 type: LT }", true, nullptr},
      {"uint32 as unsigned", "number_condition { field_path: 'ucount' value: 3e9 type: GT }", true, nullptr},
      {"uint64 as unsigned", "number_condition { field_path: 'huge' value: 1.8e19 type: GE }", true, nullptr},
      {"float widened", "number_condition { field_path: 'ratio' value: 0.5 }", true, nullptr},
      {"double LE", "number_condition { field_path: 'score' value: 2.5 type: LE }", true, nullptr},
      {"double GT negated", "number_condition { field_path: 'score' value: 2.5 type: GT is_negative: true }", true,
       nullptr},
      {"NaN equals nothing", "number_condition { field_path: 'score' value: nan }", false, nullptr},
      {"NaN negated", "number_condition { field_path: 'score' value: nan is_negative: true }", true, nullptr},
      {"NaN GE", "number_condition { field_path: 'score' value: nan type: GE }", false, nullptr},
      {"undeclared number comparison", "number_condition { field_path: 'count' type: 9 }", false,
       "9 is not supported for number type"},
      {"number test on text", "number_condition { field_path: 'name' type: GT }", false, "name is not a number type"},
      {"number test on text, undeclared type", "number_condition { field_path: 'name' type: 9 }", false,
       "name is not a number type"},
      {"unset optional number", "number_condition { field_path: 'level' }", false, "level is not a number type"},
      {"number test on bool", "number_condition { field_path: 'active' }", false, "active is not a number type"},
      // Null tests.
      {"unset message", "null_condition { field_path: 'child' }", true, nullptr},
      {"unset message negated", "null_condition { field_path: 'child' is_negative: true }", false, nullptr},
      {"set message", "null_condition { field_path: 'parent' }", false, nullptr},
      {"set optional", "null_condition { field_path: 'nick' }", false, nullptr},
      {"unset optional", "null_condition { field_path: 'level' }", true, nullptr},
      {"null test on text", "null_condition { field_path: 'name' }", false, "name is not a nullable type"},
      {"null test on a oneof group", "null_condition { field_path: 'pick' }", false, "pick is not a nullable type"},
      {"null test on no field", "null_condition { field_path: 'nope' }", false, "nope is not a nullable type"},
      // Text lists.
      {"IN", "string_array_condition { field_path: 'name' values: ['q', 'xaby'] }", true, nullptr},
      {"IN misses", "string_array_condition { field_path: 'name' values: ['q'] }", false, nullptr},
      {"IN nothing", "string_array_condition { field_path: 'name' }", false, nullptr},
      {"IN nothing negated", "string_array_condition { field_path: 'name' is_negative: true }", true, nullptr},
      {"text list, undeclared type", "string_array_condition { field_path: 'name' type: 3 }", false,
       "3 is not supported for []string type"},
      {"text list on number", "string_array_condition { field_path: 'count' type: 3 }", false,
       "count is not a string type"},
      // Number lists.
      {"number IN", "number_array_condition { field_path: 'count' values: [1, 7] }", true, nullptr},
      {"number IN misses", "number_array_condition { field_path: 'count' values: [1, nan] }", false, nullptr},
      {"number IN negated", "number_array_condition { field_path: 'count' values: 7 is_negative: true }", false,
       nullptr},
      {"number list, undeclared type", "number_array_condition { field_path: 'count' type: 2 }", false,
       "2 is not supported for number type"},
      {"number list on text", "number_array_condition { field_path: 'name' }", false, "name is not a number type"},
  };
  // Absence shows in two ways: the unset level is null to a null test but no number to a number
  // test. The plain text field name cannot be null, so a null test on it is an error, not false.
  // An empty list of values matches nothing, and is_negative makes that true. pick_text is reached
  // neither by its own name nor through the group pick.
  for (const Case& c : cases) Check(c, *item);
}

TEST(FilterTest, LogicalOperators) {
  Items items;
  auto item = items.Make(kItemValues);
  // Three text-format leaves for the item: false, true and failing. kBroken fails because it puts
  // a number test on the text field name; a row where it does no harm proves it was not evaluated.
  const char* kFalse = "string_condition { field_path: 'name' value: 'no' }";
  const char* kTrue = "string_condition { field_path: 'name' value: 'xaby' }";
  const char* kBroken = "number_condition { field_path: 'name' }";
  auto op = [](std::string body) { return "operator { " + body + " }"; };
  // The operator's fields are named by side and condition, so putting "left_" before
  // "string_condition { ... }" gives the field left_string_condition. The right form adds a
  // leading space as well, to part it from the text before it.
  auto left = [](const char* node) { return std::string("left_") + node; };
  auto right = [](const char* node) { return std::string(" right_") + node; };
  // The default type is AND. With left false, AND stops at false and is_negative then turns it
  // into true, so negation applies to a short-circuited result too. A missing right node is an
  // error only when it is needed: false AND nothing gives false, false OR nothing fails. A missing
  // left node fails even beside a true right.
  const std::string cases_text[][3] = {
      // filter, want ("1"/"0"), error
      {op(left(kTrue) + right(kTrue)), "1", ""},
      {op(left(kTrue) + right(kFalse)), "0", ""},
      {op(left(kTrue) + right(kFalse) + " is_negative: true"), "1", ""},
      {op(left(kFalse) + " type: OR" + right(kTrue)), "1", ""},
      {op(left(kFalse) + " type: OR" + right(kFalse)), "0", ""},
      // Short circuit: the right node is not looked at.
      {op(left(kFalse)), "0", ""},
      {op(left(kFalse) + " is_negative: true"), "1", ""},
      {op(left(kFalse) + right(kBroken)), "0", ""},
      {op(left(kTrue) + " type: OR"), "1", ""},
      {op(left(kTrue) + " type: OR is_negative: true"), "0", ""},
      {op(left(kFalse) + " type: OR"), "0", "<nil> type does not implement FilteringExpression"},
      {op(left(kTrue) + " right_normal_condition { }"), "0",
       "infoblox.api.LogicalOperator_RightNormalCondition type does not implement FilteringExpression"},
      {op(right(kTrue)), "0", "<nil> type does not implement FilteringExpression"},
      {op("left_normal_array_condition { }" + right(kTrue)), "0",
       "infoblox.api.LogicalOperator_LeftNormalArrayCondition type does not implement FilteringExpression"},
      {op(left(kBroken) + right(kTrue)), "0", "name is not a number type"},
      {op(left(kTrue) + right(kBroken)), "0", "name is not a number type"},
      // An undeclared type: the left node is evaluated, the right decides.
      {op(left(kFalse) + " type: 2" + right(kTrue)), "1", ""},
      {op(left(kTrue) + " type: 2" + right(kFalse) + " is_negative: true"), "1", ""},
      {op(left(kBroken) + " type: 2" + right(kTrue)), "0", "name is not a number type"},
      // Nested operators.
      {op("left_operator { " + left(kFalse) + " type: OR" + right(kTrue) + " }" + right(kTrue)), "1", ""},
  };
  for (const auto& row : cases_text) {
    // The empty error text stands for no error and becomes null, as Check expects. c borrows the
    // strings of row, which outlive it. The filter text doubles as the case's name in failure
    // messages.
    Case c{row[0].c_str(), row[0].c_str(), row[1] == "1", row[2].empty() ? nullptr : row[2].c_str()};
    Check(c, *item);
  }
}

TEST(FilterTest, HostilePatternsStayLinearOrFail) {
  api::PageInfo record;
  // The final "!" makes the anchored patterns fail at the very end, and "(a+a+)+b" lacks its b. A
  // backtracking matcher would then try the many ways to split 20000 letters, which for "^(a+)+$"
  // grows exponentially and would not finish.
  record.set_page_token(std::string(20000, 'a') + "!");
  // The backreference passes two layers of escaping: four backslashes in C++ are two in the text
  // format and one in the pattern. 1001 repeats is one over the limit of 1000, and the nested
  // {100} groups multiply to 100 * 100 * 100 = 1000000, far past it.
  const Case cases[] = {
      {"nested plus", "string_condition { field_path: 'page_token' value: '^(a+)+$' type: MATCH }", false, nullptr},
      {"alternation star", "string_condition { field_path: 'page_token' value: '^(a|aa)*$' type: MATCH }", false,
       nullptr},
      {"doubled plus", "string_condition { field_path: 'page_token' value: '(a+a+)+b' type: MATCH }", false, nullptr},
      {"optional run", "string_condition { field_path: 'page_token' value: '^(a?){25}a{25}$' type: MATCH }", false,
       nullptr},
      {"backreference", "string_condition { field_path: 'page_token' value: '(a)\\\\1' type: MATCH }", false,
       "error parsing regexp: invalid escape sequence: \\1"},
      {"lookahead", "string_condition { field_path: 'page_token' value: '(?=a)' type: MATCH }", false,
       "error parsing regexp: invalid perl operator: (?="},
      {"repetition too large", "string_condition { field_path: 'page_token' value: 'a{1001}' type: MATCH }", false,
       "error parsing regexp: invalid repetition size: {1001}"},
      {"nested repetition", "string_condition { field_path: 'page_token' value: '((a{100}){100}){100}' type: MATCH }",
       false, "error parsing regexp: invalid repetition size: {100}"},
  };
  for (const Case& c : cases) Check(c, record);
  // A short pattern whose program would be too large is refused.
  api::Filtering huge;
  auto* cond = huge.mutable_string_condition();
  cond->add_field_path("page_token");
  cond->set_type(api::StringCondition::MATCH);
  // Each piece keeps to the repeat limit, but 2000 pieces of 1000 repeats make 2000000 character
  // classes. The pattern parses, then fails on the size of its compiled program.
  for (int i = 0; i < 2000; ++i) cond->mutable_value()->append("[a-z]{1000}");
  FilterResult r = Filter(&huge, record);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "error parsing regexp: pattern too large - compile failed");
}

TEST(FilterTest, TypedErrors) {
  // A StringCondition as the record: its field_path is found by its JSON
  // name and is a list.
  api::StringCondition record;
  record.add_field_path("name");
  api::StringCondition c;
  c.add_field_path("fieldPath");
  // Filter also takes a bare condition, without a Filtering around it. The JSON name fieldPath
  // finds field_path, which is a repeated field and so no text, even though it holds one string.
  FilterResult r = Filter(c, record);
  // The accessors give the details of the error kind they are named for and null for the other, so
  // a caller can tell the kinds apart without reading the message.
  ASSERT_NE(r.type_mismatch(), nullptr);
  EXPECT_EQ(r.type_mismatch()->ReqType, "string");
  EXPECT_EQ(r.type_mismatch()->FieldPath, std::vector<std::string>{"fieldPath"});
  EXPECT_EQ(r.error().message(), "fieldPath is not a string type");
  EXPECT_EQ(r.unsupported_operator(), nullptr);

  api::StringArrayCondition a;
  a.add_field_path("page_token");
  // The cast stores a number the enum does not declare. page_token is empty in the default
  // PageInfo but still a text field, so the kind check passes and the operator is what fails.
  a.set_type(static_cast<api::StringArrayCondition_Type>(3));
  r = Filter(a, api::PageInfo());
  ASSERT_NE(r.unsupported_operator(), nullptr);
  EXPECT_EQ(r.unsupported_operator()->Op, "3");
  EXPECT_EQ(r.unsupported_operator()->Type, "[]string");
  EXPECT_EQ(r.type_mismatch(), nullptr);

  // Through the generic node form; a normal condition is not a node.
  EXPECT_EQ(Filter(static_cast<const pb::Message&>(a), api::PageInfo()).error().message(),
            "3 is not supported for []string type");
  // Here the error names the message's own type. Reached through a Filtering root, the same
  // condition is reported as Filtering_NormalCondition, the name of the root's choice.
  EXPECT_EQ(Filter(api::NormalCondition(), api::PageInfo()).error().message(),
            "infoblox.api.NormalCondition type does not implement FilteringExpression");
}

TEST(FilterTest, RecordsOfOurOwn) {
  Row row;
  // A JSON key replaces the plain name: the first field is found as "id" and no longer as "ID".
  // The path '' is one empty element and finds Hidden, whose key is empty; that differs from a
  // path with no elements, which names no field.
  const Case cases[] = {
      {"JSON key", "string_condition { field_path: 'id' value: 'r1' }", true, nullptr},
      {"name hidden by JSON key", "string_condition { field_path: 'ID' value: 'r1' }", false,
       "ID is not a string type"},
      {"plain name", "string_condition { field_path: 'Label' value: 'lbl' }", true, nullptr},
      {"empty JSON name", "string_condition { field_path: '' value: 'h' }", true, nullptr},
      {"reference followed", "string_condition { field_path: 'Ptr' value: 'p' }", true, nullptr},
      {"reference to reference", "number_condition { field_path: 'PtrPtr' value: 4 type: GT }", true, nullptr},
      {"empty reference", "null_condition { field_path: 'Nil' }", true, nullptr},
      {"held reference", "null_condition { field_path: 'Ptr' }", false, nullptr},
      {"empty reference is no text", "string_condition { field_path: 'Nil' }", false, "Nil is not a string type"},
  };
  // References are followed before the kind check: Ptr is the text "p", and PtrPtr leads to 5, so
  // 5 > 4 holds. A null test looks at the reference itself, so Nil is null and Ptr is not.
  for (const Case& c : cases) Check(c, row);
  // An absent record has no fields.
  Check({"absent record", "string_condition { field_path: 'id' }", false, "id is not a string type"}, nullptr);
  // An absent filter passes every record.
  EXPECT_TRUE(Filter(static_cast<const api::Filtering*>(nullptr), row).value());
}

TEST(FilterTest, MatcherDecides) {
  SelfMatching record;
  // By normal evaluation a filter with no root is an error. Here the result is ok and false, which
  // is Match's own answer.
  api::Filtering empty;
  FilterResult r = Filter(&empty, record);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  api::Filtering f = ParseFilter("string_condition { field_path: 'Label' value: 'other' }");
  EXPECT_TRUE(Filter(&f, record).value());
  EXPECT_EQ(record.asked, 2);
  // An absent filter passes before the record is asked, so the count stays at 2.
  EXPECT_TRUE(Filter(static_cast<const api::Filtering*>(nullptr), record).value());
  EXPECT_EQ(record.asked, 2);
}

TEST(FilterTest, StoringNodes) {
  api::Filtering f = ParseFilter("string_condition { field_path: 'a' }");
  api::NormalCondition normal;
  // A refused store leaves the filter's old root in place. NormalCondition is refused although
  // Filtering has a normal_condition field, since it is not a node that can be evaluated.
  Error err = SetRoot(f, &normal);
  EXPECT_EQ(err.message(), "Filtering.Root cannot be assigned to type infoblox.api.NormalCondition");
  EXPECT_TRUE(f.has_string_condition());

  api::NullCondition null;
  null.add_field_path("b");
  // The root is a oneof, so storing the null condition drops the string condition. EXPECT_FALSE on
  // the returned Error means success.
  EXPECT_FALSE(SetRoot(f, &null));
  EXPECT_EQ(f.null_condition().field_path(0), "b");
  EXPECT_FALSE(SetRoot(f, nullptr));
  EXPECT_EQ(f.root_case(), api::Filtering::ROOT_NOT_SET);

  api::LogicalOperator op;
  api::NumberArrayCondition numbers;
  numbers.add_values(1);
  EXPECT_FALSE(SetRight(op, &numbers));
  EXPECT_EQ(op.right_case(), api::LogicalOperator::kRightNumberArrayCondition);
  // A whole Filtering is not a node either. Both refusals leave the operator as it was, the right
  // side still holding the number list.
  EXPECT_EQ(SetLeft(op, &f).message(), "Filtering.Left cannot be assigned to type infoblox.api.Filtering");
  EXPECT_EQ(SetRight(op, &normal).message(), "Filtering.Right cannot be assigned to type infoblox.api.NormalCondition");
  EXPECT_EQ(op.right_case(), api::LogicalOperator::kRightNumberArrayCondition);
  // An operator stored into its own left group is copied whole first.
  EXPECT_FALSE(SetLeft(op, &op));
  // The copy was taken while left was still unset, so it holds the right side alone. Filling the
  // left group while still reading from the same operator could nest it in itself.
  EXPECT_EQ(op.left_operator().right_number_array_condition().values(0), 1);
  EXPECT_FALSE(op.left_operator().has_left_operator());
  // The argument lives inside the left group that the store replaces, so it too must be copied
  // before the old left is released. Storing it back leaves the same content, one level deep.
  EXPECT_FALSE(SetLeft(op, &op.left_operator()));
  EXPECT_FALSE(op.left_operator().has_left_operator());
}

}  // namespace
}  // namespace tallowin::query
