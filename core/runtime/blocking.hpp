// Runs blocking work (file I/O, hashing, name resolution) on the run time's blocking pool and
// resumes the awaiting task on its own executor with the result. An exception thrown by the
// work is carried to the awaiting task and rethrown there, never left to end a pool thread.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra {

namespace detail {

// Posts `work` to the pool; completes with the work's exception, or with its result.
template <class R, class F>
auto post_blocking(asio::thread_pool& pool, F work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
      [&pool](auto handler, F work) {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          std::exception_ptr error;
          std::optional<R> result;
          try {
            result.emplace(work());
          } catch (...) {
            error = std::current_exception();
          }
          auto executor = asio::get_associated_executor(handler);
          // The exception moves on whole: the task that awaits holds its last reference, so it
          // is freed there, after the task has read it.
          asio::post(executor, [handler = std::move(handler), error = std::move(error),
                                result = std::move(result)]() mutable {
            std::move(handler)(std::move(error), std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace detail

// Callers: a work lambda that owns captures (by value, init-captures) must be a named local
// moved in, not a temporary inside the co_await: g++ 12 destroys such a temporary twice.
// Capturing by reference, as most callers do, is safe either way.
template <class F>
  requires(!std::is_void_v<std::invoke_result_t<F&>>)
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F work) {
  // The awaitable handler rethrows a set exception_ptr in this task; otherwise the result is there.
  std::optional<std::invoke_result_t<F&>> result =
      co_await detail::post_blocking<std::invoke_result_t<F&>>(pool, std::move(work));
  co_return std::move(*result);
}

template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
asio::awaitable<void> run_blocking(asio::thread_pool& pool, F work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [&pool](auto handler, F work) {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          std::exception_ptr error;
          try {
            work();
          } catch (...) {
            error = std::current_exception();
          }
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), error = std::move(error)]() mutable {
            std::move(handler)(std::move(error));
          });
        });
      },
      asio::use_awaitable, std::move(work));
}

// Suspends the task for a while without holding a thread.
template <class Duration>
asio::awaitable<void> sleep_for(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace zantra
