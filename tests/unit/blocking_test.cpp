#include "core/runtime/blocking.hpp"

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"

namespace zantra {
namespace {

TEST(RunBlocking, RunsOnThePoolWithOwningCapturesAndResumesOnTheTaskExecutor) {
  Runtime runtime(2, 2);
  auto task = [&runtime]() -> asio::awaitable<std::string> {
    auto text = std::make_shared<std::string>("data");
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    // Owning captures: a shared pointer and a string moved into the work. The lambdas are named
    // first: g++ 12 destroys a temporary with a non-trivial destructor inside a co_await twice.
    auto concatenate = [text, copy = std::string("-copy"), &worker] {
      worker = std::this_thread::get_id();
      return *text + copy;
    };
    std::string result = co_await run_blocking(runtime.blocking_pool(), std::move(concatenate));
    auto keep_alive = [keep = std::make_unique<int>(7)] { (void)*keep; };
    co_await run_blocking(runtime.blocking_pool(), std::move(keep_alive));
    EXPECT_NE(worker, caller);
    co_return result;
  };
  EXPECT_EQ(asio::co_spawn(runtime.executor(), task(), asio::use_future).get(), "data-copy");
}

// A fault in the blocking work reaches the task that waits for it, and the pool goes on serving.
TEST(RunBlocking, AnExceptionInTheWorkIsRethrownInTheAwaitingTask) {
  Runtime runtime(2, 1);
  auto task = [&runtime]() -> asio::awaitable<std::string> {
    std::string seen;
    try {
      auto failing = []() -> int { throw std::runtime_error("no memory for the file"); };
      (void)co_await run_blocking(runtime.blocking_pool(), failing);
    } catch (const std::runtime_error& e) {
      seen += e.what();
    }
    try {
      auto failing_void = [] { throw std::length_error("too long"); };
      co_await run_blocking(runtime.blocking_pool(), failing_void);
    } catch (const std::length_error& e) {
      seen += std::string("; ") + e.what();
    }
    auto after = [] { return std::string("; still serving"); };
    seen += co_await run_blocking(runtime.blocking_pool(), after);
    co_return seen;
  };
  EXPECT_EQ(asio::co_spawn(runtime.executor(), task(), asio::use_future).get(),
            "no memory for the file; too long; still serving");
}

}  // namespace
}  // namespace zantra
