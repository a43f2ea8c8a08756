// A task raced against a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/detail/race_task.hpp"

namespace zantra {

// Runs `task` until it ends or `limit` has passed, whichever comes first: its result, or empty
// when the limit came first (the task is then cancelled at the await it is in). An exception the
// task throws ends the race too and is thrown from it.
//
// The race cancels the losing side from the thread the winner completed on, so the caller runs
// on a strand of its own (see runtime.hpp), as does whatever `task` shares an I/O object with.
template <class T>
asio::awaitable<std::optional<T>> race_with_deadline(asio::awaitable<T> task, std::chrono::steady_clock::duration limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // A wait that ends in an error was cancelled with the whole race: either way it came first.
  auto expired = deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return co_await detail::race_task(std::move(task), std::move(expired));
}

}  // namespace zantra
