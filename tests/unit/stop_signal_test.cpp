#include "core/runtime/stop_signal.hpp"

#include <chrono>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;

TEST(StopSignal, WakersAreCalledOnceUnlessDroppedAndLateOnesAtOnce) {
  StopSignal stop;
  int kept = 0;
  int dropped = 0;
  const StopSignal::Registration keep = stop.on_raise([&] { ++kept; });
  {
    const StopSignal::Registration gone = stop.on_raise([&] { ++dropped; });
  }
  stop.raise();
  stop.raise();
  EXPECT_TRUE(stop.raised());
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  const StopSignal::Registration after = stop.on_raise([&] { ++late; });
  EXPECT_EQ(late, 1);
}

// Many waits of an hour, raised from another thread once every one of them waits on several
// threads: each ends at once and tells that the stop ended it; a wait after the raise does not
// start at all.
TEST(SleepUnlessStopped, TheRaiseEndsEveryWaitAtOnce) {
  Runtime runtime(4, 1);
  StopSignal stop;
  std::vector<std::future<bool>> sleepers;
  for (int i = 0; i < 8; ++i) {
    sleepers.push_back(asio::co_spawn(runtime.executor(), sleep_unless_stopped(stop, 1h), asio::use_future));
  }
  // A raise before a sleeper waits would end it by the flag alone, whatever its waker does.
  ASSERT_TRUE(testing::eventually([&] { return stop.registered_wakers() == sleepers.size(); }));
  stop.raise();
  for (auto& sleeper : sleepers) {
    ASSERT_EQ(sleeper.wait_for(20s), std::future_status::ready) << "a wait outlived the raise";
    EXPECT_TRUE(sleeper.get());
  }
  auto late = asio::co_spawn(runtime.executor(), sleep_unless_stopped(stop, 1h), asio::use_future);
  ASSERT_EQ(late.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(late.get());
}

TEST(SleepUnlessStopped, AWaitThatRunsOutTellsItWasNotStopped) {
  Runtime runtime(2, 1);
  StopSignal stop;
  EXPECT_FALSE(asio::co_spawn(runtime.executor(), sleep_unless_stopped(stop, 1ms), asio::use_future).get());
}

}  // namespace
}  // namespace zantra
