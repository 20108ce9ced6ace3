// Field selection, paging markers, sort and search texts, and the
// collection-query schema as registered.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protoc-gen-openapiv2/options/annotations.pb.h"
#include "query/field_selection.h"
#include "query/paging.h"
#include "query/sorting.h"
#include "util/camel.h"
#include "util/enum_text.h"

namespace tallowin::query {
namespace {

namespace api = infoblox::api;
namespace pb = google::protobuf;

// Protocol-buffers maps have no fixed iteration order, so leaf lists are sorted before they are
// compared.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FieldSelectionTest, AddDeleteGet) {
  api::FieldSelection s;
  // Add returns an Error that tests true on failure, so ASSERT_FALSE means the path was accepted.
  // The empty path is accepted too but adds nothing, as the two leaves listed below show.
  ASSERT_FALSE(Add(s, "a.b"));
  ASSERT_FALSE(Add(s, "a.c"));
  ASSERT_FALSE(Add(s, ""));
  EXPECT_EQ(Sorted(AllFieldStrings(&s)), (std::vector<std::string>{"a.b", "a.c"}));
  EXPECT_TRUE(GoString(s) == "a.b,a.c" || GoString(s) == "a.c,a.b") << GoString(s);

  // Adding again keeps what is there.
  ASSERT_FALSE(Add(s, "a"));
  EXPECT_EQ(Get(s, "a")->subs().size(), 2u);

  // Delete reports whether it removed something. A missing child, a missing parent and the empty
  // path each give false and leave the selection as it was.
  EXPECT_FALSE(Delete(s, "a.x"));
  EXPECT_FALSE(Delete(s, "x.b"));
  EXPECT_FALSE(Delete(s, ""));
  EXPECT_TRUE(Delete(s, "a.b"));
  EXPECT_EQ(Get(s, "a.b"), nullptr);
  ASSERT_NE(Get(s, "a"), nullptr);
  EXPECT_EQ(Get(s, "a")->name(), "a");
  EXPECT_EQ(Get(s, ""), nullptr);
  EXPECT_TRUE(Delete(s, "a.c"));
  // The emptied parent stays, and is now a leaf.
  EXPECT_EQ(AllFieldStrings(&s), std::vector<std::string>{"a"});
  EXPECT_TRUE(AllFieldStrings(nullptr).empty());
}

TEST(FieldSelectionTest, Delimiters) {
  struct Row {
    const char* path;
    const char* delimiter;
    std::vector<std::string> parts;
  } rows[] = {
      {"a.b", ".", {"a", "b"}},   {"a..b", ".", {"a", "", "b"}}, {"a/b.c", "/", {"a", "b.c"}},
      {"a::b", "::", {"a", "b"}}, {"aé", "", {"a", "é"}},        {"a.", ".", {"a", ""}},
  };
  // Empty parts are kept, so "a." gives "a" and "". An empty delimiter cuts between UTF-8
  // characters, not bytes: the three bytes of "aé" give two parts.
  for (const Row& r : rows) EXPECT_EQ(SplitFieldPath(r.path, r.delimiter), r.parts) << r.path;

  // Paths are printed with "." whatever delimiter added them, from the
  // entries' names.
  api::FieldSelection s;
  ASSERT_FALSE(Add(s, "a/b", "/"));
  EXPECT_EQ(AllFieldStrings(&s), std::vector<std::string>{"a.b"});
  ASSERT_NE(Get(s, "a/b", "/"), nullptr);
  (*s.mutable_fields())["a"].set_name("renamed");
  EXPECT_EQ(AllFieldStrings(&s), std::vector<std::string>{"renamed.b"});
}

// A path of n parts "p0.p1...", and the selection holding only it.
std::string DeepPath(int n) {
  std::string path;
  for (int i = 0; i < n; ++i) path += (i ? ".p" : "p") + std::to_string(i);
  return path;
}

TEST(FieldSelectionTest, DeepPaths) {
  api::FieldSelection s;
  ASSERT_FALSE(Add(s, "kept"));
  // Too deep for the runtime's recursive copy, encoding and destruction.
  Error e = Add(s, DeepPath(30000));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "field path of 30000 parts: more than 1000");
  EXPECT_EQ(AllFieldStrings(&s), std::vector<std::string>{"kept"});
  // The limit is inclusive: a path of exactly kMaxFieldPathParts parts is accepted.
  const std::string deepest = DeepPath(kMaxFieldPathParts);
  ASSERT_FALSE(Add(s, deepest));
  EXPECT_EQ(Sorted(AllFieldStrings(&s)), (std::vector<std::string>{"kept", deepest}));
  EXPECT_NE(Get(s, deepest), nullptr);
  EXPECT_TRUE(Delete(s, deepest));
  EXPECT_EQ(Get(s, deepest), nullptr);

  // A selection built by other means may be deeper still: its leaves are read
  // all the same. (Taken apart from the bottom, as the runtime's destructor
  // would recurse through every level.)
  constexpr int kDepth = 30000;
  api::FieldSelection deep;
  // Holds the map of each level, root first. No map gets more than one entry and map nodes do not
  // move, so the stored pointers stay valid while deeper levels are added.
  std::vector<google::protobuf::Map<std::string, api::Field>*> levels{deep.mutable_fields()};
  for (int i = 0; i < kDepth; ++i) {
    api::Field& f = (*levels.back())["p" + std::to_string(i)];
    f.set_name("p" + std::to_string(i));
    levels.push_back(f.mutable_subs());
  }
  std::vector<std::string> leaves = AllFieldStrings(&deep);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0], DeepPath(kDepth));
  EXPECT_EQ(GoString(deep), leaves[0]);
  // Clearing the last map first means each destroyed entry already has empty subs, so destruction
  // goes one level deep instead of 30000. The pointer is dropped right after, because clearing the
  // next map up frees the map it pointed to.
  while (!levels.empty()) {
    levels.back()->clear();
    levels.pop_back();
  }
}

TEST(PagingTest, Markers) {
  api::Pagination p;
  // An unset limit takes the second argument when that is positive and 1000 otherwise; a limit
  // that is set wins, even a negative one.
  EXPECT_EQ(DefaultLimit(&p), 1000);
  EXPECT_EQ(DefaultLimit(&p, 50), 50);
  EXPECT_EQ(DefaultLimit(&p, 0), 1000);
  EXPECT_EQ(DefaultLimit(&p, -1), 1000);
  EXPECT_EQ(DefaultLimit(nullptr, 50), 50);
  p.set_limit(-5);  // kept as it stands
  EXPECT_EQ(DefaultLimit(&p, 50), -5);
  p.set_limit(7);
  EXPECT_EQ(DefaultLimit(&p, 50), 7);

  EXPECT_TRUE(FirstPage(nullptr));
  EXPECT_TRUE(FirstPage(&p));
  // With the token "null" the page counts as the first in spite of offset 10; with "abc" it does
  // not.
  p.set_offset(10);
  p.set_page_token("null");
  EXPECT_TRUE(FirstPage(&p));
  p.set_page_token("abc");
  EXPECT_FALSE(FirstPage(&p));

  api::PageInfo info;
  EXPECT_FALSE(NoMore(nullptr));
  EXPECT_FALSE(NoMore(&info));
  // Either marker is enough for NoMore: the offset written here or the token "null" written by
  // SetLastToken. A default PageInfo has neither.
  SetLastOffset(info);
  EXPECT_TRUE(NoMore(&info));
  EXPECT_EQ(info.offset(), 1073741824);
  api::PageInfo token;
  SetLastToken(token);
  EXPECT_EQ(token.page_token(), "null");
  EXPECT_TRUE(NoMore(&token));
}

TEST(SortingTest, Texts) {
  api::Sorting s;
  EXPECT_EQ(GoString(s), "");
  auto* c = s.add_criterias();
  c->set_tag("name");
  auto* d = s.add_criterias();
  d->set_tag("age");
  d->set_order(api::SortCriteria::DESC);
  EXPECT_EQ(GoString(s), "name ASC, age DESC");
  EXPECT_TRUE(IsAsc(*c));
  EXPECT_TRUE(IsDesc(*d));
  // proto3 enums keep undeclared numbers, so order 7 is stored, printed as a number, and is
  // neither ascending nor descending. The first criterion, with no order set, counts as ASC.
  d->set_order(static_cast<api::SortCriteria_Order>(7));
  EXPECT_EQ(GoString(*d), "age 7");
  EXPECT_FALSE(IsAsc(*d));
  EXPECT_FALSE(IsDesc(*d));

  api::Searching q;
  q.set_query("  a b ");
  EXPECT_EQ(GoString(q), "  a b ");
}

TEST(CollectionSchemaTest, Registered) {
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  const pb::FileDescriptor* file = pool->FindFileByName("query/collection_operators.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "infoblox.api");
  ASSERT_EQ(file->message_type_count(), 16);
  EXPECT_EQ(file->message_type(3)->full_name(), "infoblox.api.Field");
  EXPECT_EQ(file->message_type(15)->full_name(), "infoblox.api.Searching");
  // Counts the 16 top-level messages and their direct nested ones: 16 + 2 = 18. Enums are counted
  // only where nested directly in a top-level message.
  int messages = 0, enums = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    messages += 1 + file->message_type(i)->nested_type_count();
    enums += file->message_type(i)->enum_type_count();
  }
  EXPECT_EQ(messages, 18);
  EXPECT_EQ(enums, 8);
  EXPECT_EQ(api::NumberCondition_Type_descriptor()->containing_type()->index(), 8);
  // The number 6 has a name in StringCondition's enum but not in NumberCondition's, where EnumText
  // falls back to the digits.
  EXPECT_EQ(util::EnumText(api::StringCondition_Type_descriptor(), 6), "IEQ");
  EXPECT_EQ(util::EnumText(api::NumberCondition_Type_descriptor(), 6), "6");

  // LogicalOperator keeps its declaration order, not its number order.
  const pb::Descriptor* op = api::LogicalOperator::descriptor();
  // field(i) goes by position in the declaration, so position 4 holds number 11. Reordering the
  // schema would fail here even though the wire format stays the same.
  EXPECT_EQ(op->field(4)->name(), "left_string_array_condition");
  EXPECT_EQ(op->field(4)->number(), 11);
  EXPECT_EQ(op->field(8)->name(), "right_operator");
  EXPECT_EQ(op->field(16)->name(), "type");

  // The documentation option of the messages shown as text parameters.
  const auto& schema = api::Filtering::descriptor()->options().GetExtension(
      grpc::gateway::protoc_gen_openapiv2::options::openapiv2_schema);
  EXPECT_EQ(schema.json_schema().description(), "atlas.api.filtering");
  ASSERT_EQ(schema.json_schema().type_size(), 1);
  EXPECT_EQ(schema.json_schema().type(0), 7);

  // The import path the cloud schemas use forwards to the same types.
  const pb::FileDescriptor* forward = pool->FindFileByName("atlas/query/v1/collection_operators.proto");
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->message_type_count(), 0);
  ASSERT_EQ(forward->public_dependency_count(), 1);
  // Comparing pointers is enough, since a pool holds one descriptor per file.
  EXPECT_EQ(forward->public_dependency(0), file);
}

TEST(CollectionSchemaTest, WireAndText) {
  api::Pagination empty;
  EXPECT_EQ(empty.SerializeAsString(), "");
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(empty, &json).ok());
  EXPECT_EQ(json, "{}");

  api::FieldSelection s;
  ASSERT_FALSE(Add(s, "a"));
  ASSERT_FALSE(Add(s, "b.c"));
  api::FieldSelection back;
  ASSERT_TRUE(back.ParseFromString(s.SerializeAsString()));
  EXPECT_EQ(Sorted(AllFieldStrings(&back)), (std::vector<std::string>{"a", "b.c"}));
  EXPECT_TRUE(Get(back, "a")->subs().empty());

  api::Filtering f;
  f.mutable_normal_condition()->add_field_path("x");
  f.mutable_normal_condition()->set_type(api::NormalCondition::IEQ);
  api::Filtering g;
  ASSERT_TRUE(g.ParseFromString(f.SerializeAsString()));
  EXPECT_EQ(g.normal_condition().type(), api::NormalCondition::IEQ);
  std::string text;
  pb::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  printer.PrintToString(g, &text);
  // Single-line mode ends with a space, which is part of the expected text.
  EXPECT_EQ(text, "normal_condition { field_path: \"x\" type: IEQ } ");
}

}  // namespace
}  // namespace tallowin::query

namespace tallowin::util {
namespace {

TEST(CamelPatternsTest, FindWordBoundaries) {
  std::string name = "HTTPServerName";
  // Each pattern captures the text on both sides of a boundary, and the replacement puts an
  // underscore between the two. The second pass works on the first one's result, and the run HTTP
  // stays whole.
  RE2::GlobalReplace(&name, FirstCapPattern(), "\\1_\\2");
  RE2::GlobalReplace(&name, AllCapPattern(), "\\1_\\2");
  EXPECT_EQ(name, "HTTP_Server_Name");
}

}  // namespace
}  // namespace tallowin::util
