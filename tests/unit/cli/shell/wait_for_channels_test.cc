// The one waiting point of an attachment's tasks.
#include <gtest/gtest.h>

#include <thread>

#include "cli/shell/shell.h"

namespace tallowin::cli::shell {
namespace {

TEST(WaitForChannels, FirstErrorOrNoneOnceAllAreClosed) {
  auto hub = std::make_shared<ErrorQueue::Hub>();
  {
    ErrorQueue a(hub), b(hub), c(hub);
    // A closed queue drops out; the error of another still comes through.
    std::thread ta([&] { a.Close(); });
    std::thread tb([&] {
      b.Put(Error("Robot Disconnected"));
      b.Close();
    });
    Error err = waitForChannels({&a, &b, &c});
    EXPECT_EQ(err.message(), "Robot Disconnected");
    // Later errors are not waited for: abandoning releases their tasks.
    std::thread tc([&] { c.Put(Error("later")); });
    c.Abandon();
    ta.join();
    tb.join();
    tc.join();
  }
  ErrorQueue a(hub), b(hub);
  std::thread t([&] {
    a.Close();
    b.Close();
  });
  EXPECT_FALSE(waitForChannels({&a, &b}));
  t.join();
  EXPECT_FALSE(waitForChannels({}));
}

}  // namespace
}  // namespace tallowin::cli::shell
