#include "core/runtime/race_with_deadline.hpp"

#include <chrono>
#include <future>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "core/runtime/stop_signal.hpp"
#include "support/eventually.hpp"
#include "support/wait_then_answer.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;

TEST(RaceWithDeadline, GivesTheTaskResultOrEmptyWithTheTaskCancelled) {
  Runtime runtime(4, 1);
  struct Case {
    const char* name;
    std::chrono::steady_clock::duration task, limit;
    std::optional<int> expected;
  };
  for (const Case& c : {Case{"task first", 0s, 1h, 7}, Case{"limit first", 1h, 0s, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    bool cancelled = false;
    auto raced = asio::co_spawn(asio::make_strand(runtime.executor()),
                                race_with_deadline(testing::wait_then_answer(c.task, cancelled), c.limit), asio::use_future);
    ASSERT_EQ(raced.wait_for(60s), std::future_status::ready) << "the race waited for its loser to end by itself";
    EXPECT_EQ(raced.get(), c.expected);
    // The race ends once its loser has ended: a task that lost is cancelled by then.
    EXPECT_EQ(cancelled, !c.expected.has_value());
  }
}

// A task that throws ends the race at once with its exception, long before the limit.
TEST(RaceWithDeadline, EndsWithTheExceptionOfATaskThatThrows) {
  StopSignal go;  // outlives the runtime, which drops a race that never ends
  Runtime runtime(4, 1);
  auto raced = asio::co_spawn(asio::make_strand(runtime.executor()),
                              race_with_deadline(testing::wait_then_throw(go), 1h), asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return go.registered_wakers() == 1; }));
  go.raise();
  ASSERT_EQ(raced.wait_for(20s), std::future_status::ready) << "the race waited for the limit";
  EXPECT_THROW(raced.get(), testing::TaskFailure);
}

}  // namespace
}  // namespace zantra
