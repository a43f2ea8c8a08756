// The race behind race_with_signal and race_with_deadline: a task against something that cuts
// it short. Asio 1.22's `||` waits for one side to succeed, so a task that threw would leave the
// race waiting on the other side (which may never come) and then answering as if it came first;
// here the task's exception is caught as its end and thrown again once the race is over.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace zantra::detail {

// How a task ended: its result or the exception it threw.
template <class T>
struct TaskEnd {
  std::optional<T> result;
  std::exception_ptr error;
};

// Runs `task` and answers how it ended: it ends without an exception whatever the task threw.
template <class T>
asio::awaitable<TaskEnd<T>> task_end(asio::awaitable<T> task) {
  TaskEnd<T> end;
  try {
    end.result.emplace(co_await std::move(task));
  } catch (...) {
    end.error = std::current_exception();
  }
  co_return end;
}

// Runs `task` until it ends or `cutoff` does, whichever comes first, and cancels the other: the
// task's result, or empty when `cutoff` came first. An exception the task throws ends the race
// as well and is thrown from it once the other side has ended. `cutoff` must not throw; the
// caller runs on a strand of its own (see runtime.hpp).
template <class T, class U>
asio::awaitable<std::optional<T>> race_task(asio::awaitable<T> task, asio::awaitable<U> cutoff) {
  using namespace asio::experimental::awaitable_operators;
  auto raced = co_await (task_end(std::move(task)) || std::move(cutoff));
  if (raced.index() == 1) co_return std::nullopt;
  TaskEnd<T> end = std::get<0>(std::move(raced));
  if (end.error) std::rethrow_exception(end.error);
  co_return std::move(end.result);
}

}  // namespace zantra::detail
