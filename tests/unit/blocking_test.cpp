#include "core/runtime/blocking.hpp"

#include <future>
#include <memory>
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

}  // namespace
}  // namespace zantra
