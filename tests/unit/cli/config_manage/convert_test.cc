// YAML value files to the service's JSON text and back.
#include "cli/config_manage/convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <set>

namespace tallowin::cli::config_manage {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(YamlToJson, Values) {
  struct Case {
    const char* yaml;
    const char* json;
  } cases[] = {
      {"b: 1\na: [x, 2, true, null, -7]\n", R"({"a":["x",2,true,null,-7],"b":1})"},
      {"", "null"},
      {"# nothing but a comment\n", "null"},
      {"~\n", "null"},
      {"n: 123456789012345678901234567890\nm: -9223372036854775809\n",
       R"({"m":-9223372036854775809,"n":123456789012345678901234567890})"},
      {"f: 1.5\ng: 1e3\nh: 0.0000001\ni: -0.25\nj: 1.0\n", R"({"f":1.5,"g":1000,"h":1e-7,"i":-0.25,"j":1})"},
      {"hex: 0x1F\noct: 0o17\nlead: 007\n", R"({"hex":31,"lead":7,"oct":15})"},
      {"s: '123'\nt: \"true\"\nu: !!str 12\nv: yes\nw: ''\n", R"({"s":"123","t":"true","u":"12","v":"yes","w":""})"},
      {"text: |\n  one\n  two\n", R"({"text":"one\ntwo\n"})"},
      {"quote: \"a \\\"b\\\" \\\\ \\t\"\n", R"({"quote":"a \"b\" \\ \t"})"},
      {"base: &b {x: 1}\nuse: *b\n", R"({"base":{"x":1},"use":{"x":1}})"},
      {"base: &b {x: 1, y: 2}\nuse:\n  <<: *b\n  y: 3\n", R"({"base":{"x":1,"y":2},"use":{"x":1,"y":3}})"},
      {"1: a\ntrue: b\n", R"({"1":"a","true":"b"})"},
      {"{\"json\": {\"is\": [\"yaml\"]}}", R"({"json":{"is":["yaml"]}})"},
      {"名字: 机器人\n", R"({"名字":"机器人"})"},
      // Negative zero stays a negative zero.
      {"z: -0.0\n", R"({"z":-0.0})"},
      // Long hexadecimal and octal integers keep every digit.
      {"h: 0xfffffffffffffff0123456789abcdef0123456789abcdef0123456789abcdef\no: 0o777777777777777777777777777777\n",
       R"({"h":7237005577332262207723983057591365391136553602226790770499144583066755517935,)"
       R"("o":1237940039285380274899124223})"},
      // \_ and \N are U+00A0 and U+0085, written as UTF-8.
      {"a: \"\\_x\\N\"\n", "{\"a\":\"\xc2\xa0x\xc2\x85\"}"},
      // A quoted << is a key like any other.
      {"\"<<\": {a: 1}\nb: 2\n", R"({"<<":{"a":1},"b":2})"},
  };
  for (const auto& c : cases) {
    auto r = yamlToJsonBytes(c.yaml);
    ASSERT_TRUE(r.ok()) << c.yaml << ": " << r.error().message();
    EXPECT_EQ(*r, c.json) << c.yaml;
  }
}

TEST(YamlToJson, Refusals) {
  struct Case {
    const char* yaml;
    const char* error;  // part of the message
  } cases[] = {
      {"- a\n- b\n", "the top level must be a mapping, not a list"},
      {"just text\n", "the top level must be a mapping, not a single value"},
      {"'null'\n", "the top level must be a mapping"},
      {"a: 1\n---\nb: 2\n", "holds 2 YAML documents"},
      {"a:\n  1: x\n", "the mapping key 1 is not text"},
      {"a:\n  ~: x\n", "not text (null)"},
      {"a: [1\n", "yaml: line"},
      {"a: .inf\n", "cannot be written as JSON"},
      {"a: 1\na: 2\n", "the mapping key \"a\" appears twice"},
      {"a: *nowhere\n", "yaml: line 1"},
      {"a: caf\xe9\n", "not UTF-8 (byte 7)"},
      // yaml-cpp's loader would hand out empty documents here for ever.
      {",", "yaml: line 1, column 1: unexpected \",\""},
      {"\"y\",", "yaml: line 1, column 4: unexpected \",\""},
      {"a: b\n,\n", "yaml: line 2: end of map not found"},
      {"a: 0x1\x7f\n", "control character \"\\x7f\" (byte 7)"},
      {"a: &x [*x]\n", "an alias refers to a value that contains it"},
  };
  for (const auto& c : cases) {
    auto r = yamlToJsonBytes(c.yaml);
    ASSERT_FALSE(r.ok()) << c.yaml << " gave " << *r;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.yaml << ": " << r.error().message();
  }
}

TEST(YamlToJson, AliasBombIsRefused) {
  std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    yaml += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  auto r = yamlToJsonBytes(yaml);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("too large"), std::string::npos) << r.error().message();
}

TEST(YamlToJson, NulInThePlainTextIsRefused) {
  std::string yaml("a: x\0 y\nb: 2\n", 12);
  auto r = yamlToJsonBytes(yaml);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("control character \"\\x00\" (byte 5)"), std::string::npos) << r.error().message();
}

// Sizes that used to take quadratic time (bench/convert_bench.cc measures
// them): the results are checked here, the time there.
TEST(YamlToJson, LargeValues) {
  // Hexadecimal and octal integers of any length keep their exact value:
  // 16^4095 has 4931 digits; 16^200000 - 1 has 240824 and ends in 5, and
  // reads back from the JSON as the same number written in decimal.
  auto ok = yamlToJsonBytes("a: 0x1" + std::string(4095, '0') + "\n");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->size(), std::string(R"({"a":})").size() + 4931);
  auto big = yamlToJsonBytes("a: 0x" + std::string(200000, 'f') + "\n");
  ASSERT_TRUE(big.ok()) << big.error().message();
  EXPECT_EQ(big->size(), std::string(R"({"a":})").size() + 240824);
  EXPECT_EQ(big->substr(big->size() - 2), "5}");
  auto octal = yamlToJsonBytes("a: 0o7" + std::string(30000, '7') + "\n");
  ASSERT_TRUE(octal.ok()) << octal.error().message();
  auto as_decimal = yamlToJsonBytes("a: " + octal->substr(5, octal->size() - 6) + "\n");
  ASSERT_TRUE(as_decimal.ok()) << as_decimal.error().message();
  EXPECT_EQ(*as_decimal, *octal);

  // 99,000 keys: converted, and a key given twice among them still found.
  std::string yaml;
  for (int i = 0; i < 99000; ++i) yaml += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  auto many = yamlToJsonBytes(yaml);
  ASSERT_TRUE(many.ok()) << many.error().message();
  EXPECT_NE(many->find("\"k9999\":9999}"), std::string::npos);
  auto twice = yamlToJsonBytes(yaml + "k4711: 0\n");
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().message().find("the mapping key \"k4711\" appears twice"), std::string::npos);

  // Past the limit of nodes, the message says what the limit is.
  for (int i = 99000; i < 100001; ++i) yaml += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  auto over = yamlToJsonBytes(yaml);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().message().find("more than 100000 values (mapping values and list items"), std::string::npos)
      << over.error().message();
}

// A long hexadecimal integer converted with little address space left, in a
// fresh process for each amount (a death test, so that no memory the other
// tests freed is at hand): whatever allocation fails, the conversion returns
// an error or throws std::bad_alloc (which the tool reports), and never ends
// the process. GMP's own failure used to abort.
TEST(YamlToJson, OutOfMemoryIsAnError) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's allocator reserves its own address space and ends the process when it fails";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string yaml = "a: 0x" + std::string(500000, 'f') + "\n";
  enum Outcome { kConverted = 10, kGmpError, kOtherError, kBadAlloc };
  auto convert_within = [&yaml](size_t headroom) {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit r{pages * sysconf(_SC_PAGESIZE) + headroom, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(1);
    try {
      auto json = yamlToJsonBytes(yaml);
      if (json.ok()) _exit(json->size() == 602066 ? kConverted : 2);  // 16^500000 has 602060 digits
      const char* gmp = "out of memory converting an integer of 500000 hexadecimal digits to decimal";
      _exit(json.error().message().find(gmp) != std::string::npos ? kGmpError : kOtherError);
    } catch (const std::bad_alloc&) {
      _exit(kBadAlloc);
    }
  };
  std::set<int> seen;
  auto clean_end = [&seen](int status) {
    if (!WIFEXITED(status)) return false;
    seen.insert(WEXITSTATUS(status));
    return WEXITSTATUS(status) >= kConverted;
  };
  for (size_t headroom = 0; headroom <= (8 << 20); headroom += 512 << 10) {
    EXPECT_EXIT(convert_within(headroom), clean_end, "") << headroom << " bytes left";
  }
  EXPECT_TRUE(seen.count(kGmpError)) << "no amount made GMP's allocation fail";
  EXPECT_TRUE(seen.count(kConverted)) << "8 MiB did not suffice";
}

TEST(JsonToYaml, LargeValues) {
  std::string json = "{";
  for (int i = 0; i < 100000; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  json += ",\"k7\":\"last\"}";
  auto yaml = jsonToYamlBytes(json);
  ASSERT_TRUE(yaml.ok()) << yaml.error().message();
  // A key given twice keeps its place and takes the later value.
  EXPECT_EQ(yaml->substr(0, 26), "k0: 0\nk1: 1\nk2: 2\nk3: 3\nk4");
  EXPECT_NE(yaml->find("\nk7: last\nk8: 8\n"), std::string::npos);
  EXPECT_NE(yaml->find("\nk99999: 99999\n"), std::string::npos);
}

TEST(JsonToYaml, Documents) {
  struct Case {
    const char* json;
    const char* yaml;
  } cases[] = {
      {R"({"b":1,"a":"x"})", "a: x\nb: 1\n"},
      {"null", "null\n"},
      {"{}", "{}\n"},
      // Integers stay as they are written, however large.
      {R"({"n":1000000,"big":123456789012345678901234567890,"neg":-9007199254740993})",
       "big: 123456789012345678901234567890\n\"n\": 1000000\nneg: -9007199254740993\n"},
      // Other numbers: shortest digits, exponent below 1e-4 and from the
      // seventh digit before the point.
      {R"({"a":1.5,"b":0.00001,"c":0.0001,"d":1234567.5,"e":123456.5,"f":1e6,"g":-2.5e-7})",
       "a: 1.5\nb: 1e-05\nc: 0.0001\nd: 1.2345675e+06\ne: 123456.5\nf: 1e+06\ng: -2.5e-07\n"},
      {R"({"s":["true","123","null","1e+06","","yes","~","- x","a: b","0x10","plain text"]})",
       "s:\n    - \"true\"\n    - \"123\"\n    - \"null\"\n    - \"1e+06\"\n    - \"\"\n    - \"yes\"\n    - \"~\"\n"
       "    - \"- x\"\n    - \"a: b\"\n    - \"0x10\"\n    - plain text\n"},
      {R"({"a10":1,"a2":2,"a1":3,"b":0})", "a1: 3\na2: 2\na10: 1\nb: 0\n"},
      {R"({"a":{"b":[1,{"d":3,"c":2},[4,5]],"e":[],"f":{}}})",
       "a:\n    b:\n        - 1\n        - c: 2\n          d: 3\n        - - 4\n          - 5\n    e: []\n    f: {}\n"},
      {R"({"s":"line1\nline2\n","t":"no end\nline","u":"tab\there"})",
       "s: |\n    line1\n    line2\nt: |-\n    no end\n    line\nu: \"tab\\there\"\n"},
      {R"({"名字":"机器人","true":false})", "\"true\": false\n名字: 机器人\n"},
      // << would read back as a merge key.
      {R"({"<<":{"a":1},"b":2})", "\"<<\":\n    a: 1\nb: 2\n"},
      {R"({"a":-0.0,"b":0.0,"c":-0})", "a: -0.0\nb: 0\nc: 0\n"},
      // Code points some readers take for line breaks, escaped.
      {R"({"k":"\u0085x\u2028\ufeff"})", "k: \"\\x85x\\L\\uFEFF\"\n"},
  };
  for (const auto& c : cases) {
    auto r = jsonToYamlBytes(c.json);
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().message();
    EXPECT_EQ(*r, c.yaml) << c.json;
  }
}

TEST(JsonToYaml, RefusesWhatIsNotJson) {
  for (const char* bad :
       {"", "{", "{\"a\":1} trailing", "not json", "{'a':1}", "[1e400]", "\"\\ud800\"", "01", "[1,]", "\"a\x01\""}) {
    EXPECT_FALSE(jsonToYamlBytes(bad).ok()) << bad;
  }
}

// What a user sees as YAML reads back to the JSON it came from.
TEST(Conversions, RoundTrip) {
  const std::string values[] = {
      R"({"a":{"b":[1,{"c":2,"d":"3"}],"e":[],"f":{}},"g":"line1\nline2\n","h":1e-7,"i":12345678901234567890123})",
      R"({"k":["true","","yes","null",null,false,0.1,-3]})",
      R"({"<<":{"a":1},"b":2,"z":-0.0})",
      // Integers of any length, both ways (a double overflows past 309 digits).
      "{\"m\":-" + std::string(320, '1') + ",\"n\":" + std::string(400, '9') + "}",
      // A key longer than a reader takes as an implicit key.
      "{\"" + std::string(1100, 'k') + "\":{\"" + std::string(1100, 'j') + "\":1}}",
      "{\"c1\":\"\u0080\u009f\u00a0\",\"lines\":\"a\\r\\nb\\n  c \\n\",\"s\":\"\u2029\"}",
  };
  for (const std::string& json : values) {
    auto yaml = jsonToYamlBytes(json);
    ASSERT_TRUE(yaml.ok()) << json;
    auto back = yamlToJsonBytes(*yaml);
    ASSERT_TRUE(back.ok()) << *yaml << ": " << back.error().message();
    EXPECT_EQ(*back, json) << *yaml;
  }
}

TEST(NaturalOrder, DigitRunsCompareByValue) {
  EXPECT_TRUE(NaturalLess("a2", "a10"));
  EXPECT_FALSE(NaturalLess("a10", "a2"));
  EXPECT_TRUE(NaturalLess("a", "a1"));
  EXPECT_TRUE(NaturalLess("x9y", "x10a"));
  EXPECT_TRUE(NaturalLess("B", "a"));
  EXPECT_FALSE(NaturalLess("same", "same"));
}

}  // namespace
}  // namespace tallowin::cli::config_manage
