#include "util/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "robot-libs/utils/text.h"
#include "util/json_text.h"

namespace tallowin::util {
namespace {

// ICU's encoding of c, empty where it has none.
std::string IcuUtf8(UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
  return error ? std::string() : std::string(buf, static_cast<std::size_t>(len));
}

bool Surrogate(UChar32 c) { return c >= 0xD800 && c <= 0xDFFF; }

// Every code point's simple case mappings and white-space property are
// ICU's.
TEST(UnicodeTables, EveryCodePointAsIcu) {
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (Surrogate(c)) continue;
    std::string text = IcuUtf8(c);
    std::string lower = SimpleLower(text), upper = SimpleUpper(text);
    bool space = TrimSpace(text).empty();
    if (lower != IcuUtf8(u_tolower(c)) || upper != IcuUtf8(u_toupper(c)) || space != bool(u_isUWhiteSpace(c))) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "U+" << std::hex << c << ": lower " << (lower == IcuUtf8(u_tolower(c))) << " upper "
                      << (upper == IcuUtf8(u_toupper(c))) << " space " << space;
      }
    }
    // A code point and its lower case compare equal, as in ICU.
    if (!EqualSimpleLower(text, IcuUtf8(u_tolower(c)))) ADD_FAILURE() << "EqualSimpleLower U+" << std::hex << c;
  }
  EXPECT_EQ(mismatches, 0);
}

// Encoding every value, code point or not, as ICU does.
TEST(UnicodeTables, AppendUtf8AsIcu) {
  for (uint32_t c = 0; c <= 0x110010; ++c) {
    std::string out;
    AppendUtf8(out, static_cast<char32_t>(c));
    ASSERT_EQ(out, IcuUtf8(static_cast<UChar32>(c))) << std::hex << c;
  }
  std::string out;
  AppendUtf8(out, 0xFFFFFFFF);
  EXPECT_EQ(out, "");
}

// Decoding of every sequence of up to three bytes, and of four-byte ones
// with their last two bytes at the edges of the continuation range, as ICU's
// strict decoder does, an ill-formed byte counting as one.
TEST(UnicodeTables, DecodingAsIcu) {
  auto check = [](const uint8_t* bytes, int32_t n) {
    std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    int32_t i = 0;
    UChar32 want;
    U8_NEXT(bytes, i, n, want);
    if (want < 0) i = 1;
    std::size_t at = 0;
    int32_t got = NextCodePoint(text, at);
    if (got != (want < 0 ? -1 : want) || at != static_cast<std::size_t>(i)) {
      ADD_FAILURE() << "bytes " << std::hex << int(bytes[0]) << " " << int(n > 1 ? bytes[1] : 0) << " "
                    << int(n > 2 ? bytes[2] : 0) << " " << int(n > 3 ? bytes[3] : 0) << " (" << n << "): got " << got
                    << " at " << at << ", ICU " << want << " at " << i;
      return false;
    }
    return true;
  };
  uint8_t b[4];
  for (int x = 0; x < 256; ++x) {
    b[0] = static_cast<uint8_t>(x);
    ASSERT_TRUE(check(b, 1));
    if (x < 0x80) continue;
    for (int y = 0; y < 256; ++y) {
      b[1] = static_cast<uint8_t>(y);
      ASSERT_TRUE(check(b, 2));
      for (int z = 0; z < 256; ++z) {
        b[2] = static_cast<uint8_t>(z);
        ASSERT_TRUE(check(b, 3));
      }
      for (int z : {0x7F, 0x80, 0xBF, 0xC0}) {
        for (int w : {0x7F, 0x80, 0xBF, 0xC0}) {
          b[2] = static_cast<uint8_t>(z);
          b[3] = static_cast<uint8_t>(w);
          ASSERT_TRUE(check(b, 4));
        }
      }
    }
  }
}

TEST(UnicodeTables, JsonEscapesOfSurrogates) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const std::string kGrin = "\xF0\x9F\x98\x80";
  struct Case {
    const char* body;
    std::string want;
  };
  const Case cases[] = {
      {R"(\ud83d\ude00)", kGrin},                       // a pair
      {R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},          // the first pair, upper-case hex
      {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},          // the last pair
      {R"(\ud83d)", kReplacement},                      // a lone lead
      {R"(\ude00x)", kReplacement + "x"},               // a lone trail
      {R"(\ud83d\u0041)", kReplacement + "A"},          // a lead before no trail
      {R"(\ud83d\ud83d\ude00)", kReplacement + kGrin},  // a lead before a pair
      {R"(\ud83d\uzzzz)", kReplacement + "\\uzzzz"},    // a lead before a broken escape
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeJsonEscapes(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace tallowin::util
