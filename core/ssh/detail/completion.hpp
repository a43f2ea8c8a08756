// A one-shot completion of an awaiting task, callable from any thread: the result is posted
// to the task's own executor. Used by the I/O thread to answer requests by id.
#pragma once

#include <memory>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra::detail {

template <class Result>
class Completion {
 public:
  Completion() = default;
  template <class Handler>
  explicit Completion(Handler handler) : impl_(std::make_unique<Impl<Handler>>(std::move(handler))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // Completes once; later calls do nothing.
  void operator()(Result result) {
    if (auto impl = std::move(impl_)) impl->complete(std::move(result));
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(Result result) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler h)
        : handler(std::move(h)), work(asio::make_work_guard(asio::get_associated_executor(handler))) {}
    void complete(Result result) override {
      auto executor = work.get_executor();
      asio::post(executor, [h = std::move(handler), r = std::move(result)]() mutable { std::move(h)(std::move(r)); });
      work.reset();
    }
    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
  };
  std::unique_ptr<Base> impl_;
};

// Suspends the awaiting task, hands a Completion to `start` (which must make sure it is
// called exactly once, from any thread) and resumes the task with its result.
//
// GCC 12 relocates a lambda temporary written inside a co_await expression bit by bit, which
// breaks captures that own memory (strings, shared pointers). Every lambda that reaches a
// co_await in this code is therefore a named local, moved in.
template <class Result, class Start>
asio::awaitable<Result> await_completion(Start start) {
  auto initiation = [start = std::move(start)](auto handler) mutable {
    start(Completion<Result>(std::move(handler)));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(std::move(initiation),
                                                                                        asio::use_awaitable);
}

}  // namespace zantra::detail
