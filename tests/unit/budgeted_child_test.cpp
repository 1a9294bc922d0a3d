// A budgeted child that uses no CPU at all is stopped by its wall limit, so that it cannot keep
// the caller waiting for as long as it waits.
#include "core/budgeted_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace moskel {
namespace {

TEST(BudgetedChild, AChildThatWaitsPastItsWallLimitIsStoppedAndAnsweredAsOverBudget) {
  // The child waits on a gate that nothing opens while the call runs. A caller that waited for the
  // child instead of stopping it would be held for good; after a bound far beyond the wall limit
  // the test opens the gate to free it, and fails on that.
  constexpr auto kBound = std::chrono::seconds(60);
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::promise<void> returned;
  std::future<void> call_returned = returned.get_future();
  std::atomic<bool> had_to_open{false};
  std::thread watchdog([&] {
    if (call_returned.wait_for(kBound) != std::future_status::ready) had_to_open = true;
    ::close(gate[1]);
  });

  auto answer = run_in_budgeted_child(
      [&]() -> Result<std::string> {
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return std::string("the gate opened");
      },
      ChildBudget{std::chrono::seconds(10), std::chrono::seconds(1)}, "over budget");
  returned.set_value();
  watchdog.join();
  ::close(gate[0]);

  EXPECT_FALSE(had_to_open) << "the call was still waiting for the child after " << kBound.count()
                            << " s, with a wall limit of 1 s";
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "over budget");
}

}  // namespace
}  // namespace moskel
