// Hand-written JSON of TargetInfo and FieldInfo, and the Identifier forms.
#include "rpc/errdetails/error_details.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "rpc/errfields/error_fields.h"
#include "rpc/resource/resource.h"

namespace tallowin::rpc {
namespace {

using namespace errdetails;  // NOLINT: the three modules' MarshalJSON overloads side by side
using namespace errfields;   // NOLINT
using namespace resource;    // NOLINT
using atlas::rpc::FieldInfo;
using atlas::rpc::Identifier;
using atlas::rpc::TargetInfo;

TEST(TargetInfoTest, Marshal) {
  struct Row {
    int code;
    const char* message;
    const char* target;
    const char* want;
  } rows[] = {
      {0, "", "", R"({"code":"OK"})"},
      {12, "x", "", R"({"code":"NOT_IMPLEMENTED","message":"x"})"},
      {99, "", "", R"({"code":"99"})"},
      {16, "", "t", R"({"code":"UNAUTHENTICATED","target":"t"})"},
      {5, "<a & b>", "\"q\"\n\x01",
       R"({"code":"NOT_FOUND","message":"\u003ca \u0026 b\u003e","target":"\"q\"\n\u0001"})"},
      {3, "bad \xff byte", "", R"({"code":"INVALID_ARGUMENT","message":"bad \ufffd byte"})"},
  };
  for (const Row& r : rows) {
    TargetInfo t;
    t.set_code(r.code);
    t.set_message(r.message);
    t.set_target(r.target);
    EXPECT_EQ(MarshalJSON(&t), r.want);
  }
  // A null pointer is accepted and gives the same text as an empty message.
  EXPECT_EQ(MarshalJSON(nullptr), R"({"code":"OK"})");
}

// Names are matched without regard to case, and both NOT_IMPLEMENTED and unimplemented give 12. An
// unknown name gives 2, while an empty, null or absent code gives 0.
TEST(TargetInfoTest, Unmarshal) {
  struct Row {
    const char* json;
    int code;
    const char* message;
  } rows[] = {
      {R"({"code":"not_found"})", 5, ""},
      {R"({"code":"NOT_IMPLEMENTED"})", 12, ""},
      {R"({"code":"unimplemented","message":"m"})", 12, "m"},
      {R"({"code":"whatever"})", 2, ""},
      {R"({"code":""})", 0, ""},
      {R"({"message":"only","target":null,"other":"x"})", 0, "only"},
      {R"({"code":null})", 0, ""},
      {"null", 0, ""},
  };
  for (const Row& r : rows) {
    TargetInfo t;
    // Old values are set first to show that a successful read replaces the whole message: a member
    // that is absent or null ends up empty, not as it was before.
    t.set_code(9);
    t.set_message("old");
    t.set_target("old");
    Error err = UnmarshalJSON(t, r.json);
    EXPECT_FALSE(err) << r.json << ": " << err.message();
    EXPECT_EQ(t.code(), r.code) << r.json;
    EXPECT_EQ(t.message(), r.message) << r.json;
    EXPECT_EQ(t.target(), "") << r.json;
  }

  // Anything else fails and leaves the message as it was.
  const char* bad[] = {R"({"code":5})", R"({"message":["x"]})", "[]", "\"x\"", "{", "", "{\"code\":\"\xff\"}"};
  for (const char* json : bad) {
    TargetInfo t;
    t.set_code(9);
    t.set_message("old");
    Error err = UnmarshalJSON(t, json);
    EXPECT_TRUE(err) << json;
    EXPECT_EQ(t.code(), 9) << json;
    EXPECT_EQ(t.message(), "old") << json;
  }
  TargetInfo t;
  // The two kinds of error count differently. The bad byte follows the nine characters {"code":"
  // and is at offset 9, counted from 0. In the next check the NUL follows a 12-character object
  // and is byte 13, counted from 1.
  EXPECT_EQ(UnmarshalJSON(t, "{\"code\":\"\xff\"}").message(), "invalid JSON: ill-formed UTF-8 at byte offset 9");
  // The whole text is read, past a NUL too.
  EXPECT_EQ(UnmarshalJSON(t, std::string(R"({"code":"x"})") + '\0' + "trailing").message(),
            "invalid JSON: parse error at byte 13: a NUL byte, which no JSON text holds");
  EXPECT_EQ(UnmarshalJSON(t, R"({"code":5})").message(),
            "json: cannot read number as the string value of key \"code\"");
}

TEST(FieldInfoTest, AddAndJSON) {
  FieldInfo f;
  EXPECT_EQ(MarshalJSON(f), "{}");
  AddField(f, "name", "a");
  AddField(f, "name", "b");
  AddField(f, "Age", "<1>");
  (*f.mutable_fields())["empty"];
  // Adding "name" twice extends one list, so there are three entries: name, Age and the one made
  // empty through the map.
  ASSERT_EQ(f.fields().size(), 3u);
  // Keys come out in byte order, which puts the capital of Age before the lower-case names,
  // whatever the order of adding. An entry without values is still written, as [].
  EXPECT_EQ(MarshalJSON(f), R"({"Age":["\u003c1\u003e"],"empty":[],"name":["a","b"]})");

  // Reading extends what is there.
  Error err = UnmarshalJSON(f, R"({"name":["c"],"x":null,"y":[],"z":["1",null]})");
  EXPECT_FALSE(err) << err.message();
  // A null or empty list in the text creates no entry, so x and y are missing, while a null inside
  // a list becomes an empty string, as in z. The entry "empty" was there before and stays.
  EXPECT_EQ(MarshalJSON(f), R"({"Age":["\u003c1\u003e"],"empty":[],"name":["a","b","c"],"z":["1",""]})");

  // In the second text "a" is well formed and only "name" is wrong; g must still be unchanged, so
  // nothing may be added before the whole text has been accepted.
  const char* bad[] = {R"({"name":"c"})", R"({"a":["x"],"name":[1]})", "[]", "{\"a\":[\"\xc3\"]}", "nope"};
  for (const char* json : bad) {
    FieldInfo g;
    AddField(g, "k", "v");
    EXPECT_TRUE(UnmarshalJSON(g, json)) << json;
    EXPECT_EQ(MarshalJSON(g), R"({"k":["v"]})") << json;
  }
}

TEST(IdentifierTest, TextForms) {
  // Parts are trimmed and empty ones dropped together with their slash. A no-break space counts as
  // blank too, so the second call leaves out the middle part.
  EXPECT_EQ(BuildString(" app ", "", "id"), "app/id");
  EXPECT_EQ(BuildString("a", "\u00a0", "c"), "a/c");
  EXPECT_EQ(BuildString("", "", ""), "");

  // Outer slashes are dropped first. With three or more parts, the first two are application and
  // type and the rest, slashes included, is the id: /a/b/c/d/ gives a, b and c/d. With fewer, the
  // parts fill from the right, so app/id is a type and an id.
  struct Row {
    const char* text;
    IdentifierParts want;
  } rows[] = {
      {"app/id", {"", "app", "id"}}, {"/a/b/c/d/", {"a", "b", "c/d"}}, {"id", {"", "", "id"}}, {"", {"", "", ""}},
      {"///", {"", "", ""}},         {"a//b", {"a", "", "b"}},
  };
  for (const Row& r : rows) {
    IdentifierParts got = ParseString(r.text);
    EXPECT_EQ(got.application_name, r.want.application_name) << r.text;
    EXPECT_EQ(got.resource_type, r.want.resource_type) << r.text;
    EXPECT_EQ(got.resource_id, r.want.resource_id) << r.text;
  }
  // The round trip holds because all three parts are set. Without a type, "app" and "id" would be
  // written as app/id and read back with app as the type.
  IdentifierParts round = ParseString(BuildString("app", "type", "x/y"));
  EXPECT_EQ(round.application_name + "|" + round.resource_type + "|" + round.resource_id, "app|type|x/y");

  Identifier id;
  id.set_application_name("app");
  id.set_resource_id("q\"\xc3\xa9");
  // The debug form escapes bytes outside ASCII in octal and ends in a space, whereas the text and
  // JSON forms below keep the UTF-8 bytes as they are.
  EXPECT_EQ(String(&id), "application_name:\"app\" resource_id:\"q\\\"\\303\\251\" ");
  EXPECT_EQ(String(nullptr), "<nil>");
  EXPECT_EQ(MarshalText(id), "app/q\"\xc3\xa9");
  EXPECT_EQ(MarshalJSON(id), "\"app/q\\\"\xc3\xa9\"");
  // An empty identifier is written as the string "null" with its quotes, not as the JSON literal;
  // the reading side takes both as empty.
  EXPECT_EQ(MarshalJSON(Identifier()), "\"null\"");
  EXPECT_EQ(MarshalJSONPB(Identifier(), {}), "\"null\"");
}

// Escapes are decoded before the text is split, so \/ separates parts like a plain slash. A
// surrogate pair becomes one character, a lone surrogate becomes U+FFFD, and an unknown escape
// such as \q is kept with its backslash.
TEST(IdentifierTest, UnmarshalNeverLosesText) {
  struct Row {
    const char* json;
    const char* app;
    const char* type;
    const char* id;
  } rows[] = {
      {"null", "", "", ""},
      {"\"null\"", "", "", ""},
      {"\"a/b/c\"", "a", "b", "c"},
      {"\"a\\/b\\u00e9\"", "", "a", "b\xc3\xa9"},
      {"\"\\ud83d\\ude00\"", "", "", "\xf0\x9f\x98\x80"},
      {"\"\\ud800x\"", "", "", "\xef\xbf\xbdx"},
      {"\"\\q\"", "", "", "\\q"},
  };
  for (const Row& r : rows) {
    Identifier id;
    id.set_resource_id("old");
    EXPECT_FALSE(UnmarshalJSON(id, r.json)) << r.json;
    EXPECT_EQ(id.application_name(), r.app) << r.json;
    EXPECT_EQ(id.resource_type(), r.type) << r.json;
    EXPECT_EQ(id.resource_id(), r.id) << r.json;
  }
  Identifier id;
  id.set_resource_id("old");
  // The opening quote is offset 0 and the a is offset 1, so the bad byte is at 2. The failed read
  // leaves the old id in place.
  EXPECT_EQ(UnmarshalJSONPB(id, "\"a\xff\"", {}).message(), "invalid JSON: ill-formed UTF-8 at byte offset 2");
  EXPECT_EQ(id.resource_id(), "old");
}

TEST(IdentifierTest, LegacyDescriptorInflates) {
  LegacyDescriptor d = IdentifierDescriptor();
  EXPECT_EQ(d.path, std::vector<int>{0});
  // Equal data pointers show that both calls refer to the same compressed bytes, not to a new copy
  // for each call.
  EXPECT_EQ(IdentifierDescriptor().gzipped.data(), d.gzipped.data());
  // A gzip header takes at least ten bytes and starts with 1f 8b.
  ASSERT_GE(d.gzipped.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(d.gzipped[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(d.gzipped[1]), 0x8b);

  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper instead of its own.
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(4096, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.gzipped.data()));
  z.avail_in = static_cast<uInt>(d.gzipped.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Everything is inflated in one call, so Z_STREAM_END also proves that the 4096-byte buffer was
  // large enough; a descriptor that outgrows it fails here.
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // The unused zero bytes must be cut off before parsing, because a zero tag is not valid in a
  // protobuf message.
  out.resize(z.total_out);
  inflateEnd(&z);
  google::protobuf::FileDescriptorProto file;
  ASSERT_TRUE(file.ParseFromString(out));
  EXPECT_EQ(file.name(), "resource.proto");
  EXPECT_EQ(file.package(), "atlas.rpc");
  ASSERT_EQ(file.message_type_size(), 1);
  EXPECT_EQ(file.message_type(0).field(0).json_name(), "applicationName");
}

}  // namespace
}  // namespace tallowin::rpc
