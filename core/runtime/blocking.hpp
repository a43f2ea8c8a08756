// Runs blocking work (file I/O, hashing, name resolution) on the run time's blocking pool and
// resumes the awaiting task on its own executor with the result.
#pragma once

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

// Callers: a work lambda that owns captures (by value, init-captures) must be a named local
// moved in, not a temporary inside the co_await: g++ 12 destroys such a temporary twice.
// Capturing by reference, as most callers do, is safe either way.
template <class F>
  requires(!std::is_void_v<std::invoke_result_t<F&>>)
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F work) {
  using R = std::invoke_result_t<F&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&pool](auto handler, F work) {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          R result = work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(work));
}

template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
asio::awaitable<void> run_blocking(asio::thread_pool& pool, F work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&pool](auto handler, F work) {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, std::move(handler));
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
