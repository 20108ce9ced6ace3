/*
 * Compares finished Sprintf results with expected strings pair by pair; the calls run while the
 * table is built, before the first comparison.
 */
#include "robot-libs/log/printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace tallowin::log {
namespace {

enum class Color : uint8_t { kRed = 7 };

TEST(Sprintf, FormatsEachValueAtItsOwnWidth) {
  // A view into the middle of a literal with no NUL after it: printing "bcd" and not "bcdef" shows
  // that its length is honoured.
  const std::string_view part = std::string_view("abcdef").substr(1, 3);
  const char* none = nullptr;
  // The argument's own type decides the width, not the length modifier: %hd prints 70000 whole,
  // where a cut to 16 bits would give 4464.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Sprintf("plain"), "plain"},
      {Sprintf("%d|%i|%d", -42, INT64_MIN, ULLONG_MAX), "-42|-9223372036854775808|18446744073709551615"},
      {Sprintf("%x|%X|%o|%u", -1, 255u, 8, uint8_t(200)), "ffffffff|FF|10|200"},
      {Sprintf("%lld|%zu|%hd", 5, size_t(6), 70000), "5|6|70000"},
      {Sprintf("[%5d|%-5d|%05d|%+d]", 42, 42, 42, 42), "[   42|42   |00042|+42]"},
      {Sprintf("[%*d|%-*d|%.*f]", 4, 7, 3, 7, 2, 3.14159), "[   7|7  |3.14]"},
      {Sprintf("%.3s|%5s|%-4s|%s", "abcdef", "ab", std::string("x"), part), "abc|   ab|x   |bcd"},
      {Sprintf("%s|%s", none, std::string("with\0nul", 8)), std::string("(null)|with\0nul", 15)},
      {Sprintf("%g|%e|%.1f", 2.5, 1000.0, 0.25f), "2.5|1.000000e+03|0.2"},
      {Sprintf("%c%c|%d|%d", 'o', 'k', true, Color::kRed), "ok|1|7"},
      {Sprintf("100%% %s", "%d"), "100% %d"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tallowin::log
