// A one-shot completion of an awaiting task, callable from any thread: the result is posted
// to the task's own executor. Used by the I/O thread to answer requests by id.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>


namespace zantra::detail {

template <class Result>
class Completion {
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

 public:
  // What the awaiting side and the completing side share: the handler, taken by whichever
  // completes first (the answer, or a cancellation).
  class Shared {
   public:
    // Completes once; later calls do nothing.
    void complete(Result result) {
      std::unique_ptr<Base> taken;
      {
        std::lock_guard lock(mutex_);
        taken = std::move(impl_);
      }
      if (taken) taken->complete(std::move(result));
    }
    bool pending() {
      std::lock_guard lock(mutex_);
      return impl_ != nullptr;
    }

   private:
    friend class Completion;
    std::mutex mutex_;
    std::unique_ptr<Base> impl_;
  };

  Completion() = default;
  template <class Handler>
  explicit Completion(Handler handler) : shared_(std::make_shared<Shared>()) {
    shared_->impl_ = std::make_unique<Impl<Handler>>(std::move(handler));
  }

  // Whether the awaiting task still waits for this answer: false once completed or
  // cancelled. Whoever writes into the task's buffers asks first.
  explicit operator bool() const { return shared_ && shared_->pending(); }
  // Completes once; later calls do nothing.
  void operator()(Result result) {
    if (auto shared = std::move(shared_)) shared->complete(std::move(result));
  }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// Suspends the awaiting task, hands a Completion to `start` (which must make sure it is
// called exactly once, from any thread) and resumes the task with its result.
//
// A cancelled wait resumes with `if_cancelled()`. The cancellation is carried out on the
// connection's I/O thread (`driver->post`), never directly: requests write into the task's
// buffers only on that thread, and only while their Completion is pending, so a task that
// resumed cancelled has nothing written into its memory afterwards. Once the connection is
// gone it is carried out at once.
//
// GCC 12 relocates a temporary that owns memory (a lambda with owning captures, a string)
// written inside a co_await expression bit by bit, which breaks it. Every lambda that reaches
// a co_await in this code is therefore a named local, moved in, and the cancelled result is
// made by a plain function.
template <class Result, class Driver, class Start>
asio::awaitable<Result> await_completion(const std::shared_ptr<Driver>& driver, Start start, Result (*if_cancelled)()) {
  auto initiation = [start = std::move(start), weak_driver = std::weak_ptr<Driver>(driver),
                     if_cancelled](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    Completion<Result> done(std::move(handler));
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(done.shared()), weak_driver, if_cancelled](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        auto shared = weak.lock();
        if (!shared) return;  // answered already
        auto cancel = [shared, if_cancelled] { shared->complete(if_cancelled()); };
        if (auto d = weak_driver.lock()) {
          d->post(std::move(cancel));
        } else {
          cancel();
        }
      });
    }
    start(std::move(done));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(std::move(initiation),
                                                                                        asio::use_awaitable);
}

}  // namespace zantra::detail
