// Runs a task on a strand of its own, for coroutines that combine awaitable operators or share
// an I/O object with another task (see runtime.hpp).
#pragma once

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra {

namespace detail {

// co_spawn hands a default-constructed value with an exception; results need not have one.
template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

}  // namespace detail

// Starts `task` on a new strand of the caller's executor and resumes the caller with its result
// (or its exception).
template <class T>
asio::awaitable<T> on_own_strand(asio::awaitable<T> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto wrapped = detail::as_optional(std::move(task));
  std::optional<T> result = co_await asio::co_spawn(strand, std::move(wrapped), asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace zantra
