// A task for the tests of races: it answers 7 after a while, or tells that its wait was cut
// short by the race it lost.
#pragma once

#include <chrono>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra::testing {

// Ends after `length`; tells in `cancelled` that its wait was cut short instead.
inline asio::awaitable<int> wait_then_answer(std::chrono::steady_clock::duration length, bool& cancelled) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  try {
    co_await timer.async_wait(asio::use_awaitable);
  } catch (const std::system_error&) {
    cancelled = true;
    throw;
  }
  co_return 7;
}

}  // namespace zantra::testing
