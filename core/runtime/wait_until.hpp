// Waits on what other threads change (see waker_list.hpp): a condition, looked at again each
// time one of its sources calls, with or without a time limit; and a task raced against a stop
// signal.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/runtime/detail/race_task.hpp"
#include "core/runtime/own_strand.hpp"
#include "core/runtime/stop_signal.hpp"
#include "core/runtime/waker_list.hpp"

namespace zantra {

using WaitCondition = std::function<bool()>;
using WakeSources = std::vector<const WakeSource*>;

// Suspends the task until `done()` holds or `limit` has passed, whichever comes first, and
// gives `done()` as the wait ends. `done` is looked at once the wakers are registered, then
// each time one of `sources` calls; it must be cheap and must not wait. Without a limit only
// `done` ends the wait. Runs on a strand of its own.
asio::awaitable<bool> wait_until(WaitCondition done, std::optional<std::chrono::steady_clock::duration> limit,
                                 WakeSources sources);

namespace detail {

// The same on the caller's strand, for a caller that races it against a task there.
asio::awaitable<bool> wait_until_on_this_strand(WaitCondition done,
                                                std::optional<std::chrono::steady_clock::duration> limit,
                                                WakeSources sources);

template <class T>
asio::awaitable<std::optional<T>> race_with_signal_here(asio::awaitable<T> task, const StopSignal& signal) {
  auto raised = wait_until_on_this_strand([&signal] { return signal.raised(); }, std::nullopt, {&signal});
  co_return co_await race_task(std::move(task), std::move(raised));
}

// A task without a result, as one that answers true once it has ended.
inline asio::awaitable<bool> ended(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}

}  // namespace detail

// Runs `task` until it ends or `signal` is raised, whichever comes first: its result, or empty
// when the signal came first (the task is then cancelled at the await it is in). An exception
// the task throws ends the race too and is thrown from it. Both run on a strand of their own,
// where the race cancels the losing side: `task` must not hand its waits to another strand.
template <class T>
asio::awaitable<std::optional<T>> race_with_signal(asio::awaitable<T> task, const StopSignal& signal) {
  auto race = detail::race_with_signal_here(std::move(task), signal);
  co_return co_await on_own_strand(std::move(race));
}

// The same for a task without a result: whether it ended before the signal.
inline asio::awaitable<bool> race_with_signal(asio::awaitable<void> task, const StopSignal& signal) {
  auto race = race_with_signal(detail::ended(std::move(task)), signal);
  const std::optional<bool> raced = co_await std::move(race);
  co_return raced.has_value();
}

}  // namespace zantra
