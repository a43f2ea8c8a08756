#include "core/runtime/wait_until.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "support/wait_then_answer.hpp"
#include "core/transfer/job_control.hpp"
#include "support/eventually.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;

// A wait of an hour on a job's control ends as soon as another thread asks the job to stop; a
// short limit ends a wait with the condition unmet.
TEST(WaitUntil, EndsWhenTheConditionHoldsOrTheLimitPasses) {
  JobControl control;  // outlives the runtime, which drops a wait that never ends
  std::atomic<int> looks{0};
  Runtime runtime(4, 1);
  const auto asked = [&] {
    ++looks;
    return control.asks_to_stop();
  };
  auto waiting = asio::co_spawn(runtime.executor(), wait_until(asked, 1h, {&control}), asio::use_future);
  // The wait looks first once its waker is registered: a store after that look reaches it only
  // through the waker.
  ASSERT_TRUE(testing::eventually([&] { return looks > 0; }));
  control.store(ControlRequest::Run);
  control.store(ControlRequest::Pause);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "the wait outlived the request";
  EXPECT_TRUE(waiting.get());

  control.store(ControlRequest::Run);
  EXPECT_FALSE(asio::co_spawn(runtime.executor(), wait_until(asked, 1ms, {&control}), asio::use_future).get());
}

TEST(RaceWithSignal, GivesTheTaskResultOrEmptyWithTheTaskCancelled) {
  Runtime runtime(4, 1);
  struct Case {
    const char* name;
    std::chrono::steady_clock::duration task;
    bool raised_before, raised_while_waiting;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"the task first", 0s, false, false, 7},
      {"raised before", 1h, true, false, std::nullopt},
      {"raised while the task waits", 1h, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopSignal signal;
    if (c.raised_before) signal.raise();
    bool cancelled = false;
    auto race = asio::co_spawn(runtime.executor(), race_with_signal(testing::wait_then_answer(c.task, cancelled), signal),
                               asio::use_future);
    if (c.raised_while_waiting) {
      ASSERT_TRUE(testing::eventually([&] { return signal.registered_wakers() == 1; }));
      signal.raise();
    }
    ASSERT_EQ(race.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(race.get(), c.expected);
    EXPECT_EQ(cancelled, !c.expected.has_value());
  }
}

asio::awaitable<void> without_result(asio::awaitable<int> task) { co_await std::move(task); }

// A task that throws ends the race at once with its exception, with or without a result,
// though the signal never comes.
TEST(RaceWithSignal, EndsWithTheExceptionOfATaskThatThrows) {
  const StopSignal signal;
  StopSignal go;  // both outlive the runtime, which drops a race that never ends
  Runtime runtime(4, 1);
  auto with_result =
      asio::co_spawn(runtime.executor(), race_with_signal(testing::wait_then_throw(go), signal), asio::use_future);
  auto without =
      asio::co_spawn(runtime.executor(), race_with_signal(without_result(testing::wait_then_throw(go)), signal),
                     asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return go.registered_wakers() == 2; }));
  go.raise();
  ASSERT_EQ(with_result.wait_for(20s), std::future_status::ready) << "the race waited for the signal";
  ASSERT_EQ(without.wait_for(20s), std::future_status::ready) << "the race waited for the signal";
  EXPECT_THROW(with_result.get(), testing::TaskFailure);
  EXPECT_THROW(without.get(), testing::TaskFailure);
}

}  // namespace
}  // namespace zantra
