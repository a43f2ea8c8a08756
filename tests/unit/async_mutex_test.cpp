#include "core/runtime/async_mutex.hpp"

#include <chrono>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;

// Waits for the lock against a short timer; true when the timer came first.
asio::awaitable<bool> lock_or_give_up(AsyncMutex& mutex) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
  auto raced = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
  co_return raced.index() == 1;
}

TEST(AsyncMutex, ACancelledWaiterLeavesTheLineAndNeverHoldsTheLock) {
  Runtime runtime(4, 1);
  AsyncMutex mutex;
  AsyncMutex::Guard held = mutex.try_lock();
  ASSERT_TRUE(held.owns_lock());

  for (int i = 0; i < 20; ++i) {
    auto gave_up = asio::co_spawn(asio::make_strand(runtime.executor()), lock_or_give_up(mutex), asio::use_future);
    ASSERT_EQ(gave_up.wait_for(10s), std::future_status::ready) << "a cancelled wait for the lock never ended";
    EXPECT_TRUE(gave_up.get());
  }
  held.release();
  // Nobody is left in line: the lock is free, not handed to a waiter that gave up.
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

}  // namespace
}  // namespace zantra
