// The duration text of the robot commands.
#include <gtest/gtest.h>

#include <chrono>

#include "cli/robot/robot.h"

namespace tallowin::cli::robot {
namespace {

using namespace std::chrono_literals;

// Below one second a single unit carries the fraction, so 1234567 ns is 1.234567ms. From one
// minute up, the smaller units are written even when zero, so 100h + 1s gives 100h0m1s. A negative
// duration only gains a leading minus.
TEST(DurationText, EveryUnitAndBoundary) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1000ns, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1234567ns, "1.234567ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1s + 250ms, "1.25s"},
      {59s + 1ns, "59.000000001s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3s + 500ms, "1h2m3.5s"},
      {100h + 1s, "100h0m1s"},
      {-1500ns, "-1.5\u00b5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.text) << c.d.count();
}

}  // namespace
}  // namespace tallowin::cli::robot
