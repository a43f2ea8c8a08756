// Tasks for the tests of races: one answers 7 after a while, or tells that its wait was cut
// short by the race it lost; the other throws once the test lets it go on.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/stop_signal.hpp"
#include "core/runtime/wait_until.hpp"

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

// What wait_then_throw throws: a type no race or cancellation throws by itself.
struct TaskFailure : std::runtime_error {
  TaskFailure() : std::runtime_error("the task failed") {}
};

// Waits on the caller's strand, as a raced task must, until `go` is raised, then throws. The
// test raises `go` once the wait has registered its waker, so the task throws from a resumed
// await and never before its first suspension.
inline asio::awaitable<int> wait_then_throw(const StopSignal& go) {
  WakeSources sources{&go};  // not a braced argument of the co_await: g++ 12 rejects that
  co_await detail::wait_until_on_this_strand([&go] { return go.raised(); }, std::nullopt, std::move(sources));
  throw TaskFailure();
}

}  // namespace zantra::testing
