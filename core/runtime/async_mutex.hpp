// An asynchronous mutex: one holder at a time, waiters served in arrival order, and waiting
// never blocks a thread (the waiting task is suspended and resumed on its own executor).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<Guard> lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
    co_return Guard(this);
  }

  // Takes the lock when it is free, without waiting.
  Guard try_lock() {
    std::lock_guard lock(state_mutex_);
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;  // posts the waiting task back to its executor
  };
  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
  };

  template <class Handler>
  void enqueue(Handler handler) {
    std::unique_ptr<Waiter> waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
    {
      std::lock_guard lock(state_mutex_);
      if (locked_) {
        waiters_.push_back(std::move(waiter));
        return;
      }
      locked_ = true;
    }
    waiter->resume();
  }

  void unlock() {
    std::unique_ptr<Waiter> next;
    {
      std::lock_guard lock(state_mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next->resume();  // ownership passes straight to the next waiter
  }

  std::mutex state_mutex_;  // guards only the two fields below, never held across a wait
  bool locked_ = false;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

// A value guarded by an AsyncMutex: `auto slot = co_await locked.lock(); slot->...`.
template <class T>
class AsyncLocked {
 public:
  class Access {
   public:
    Access(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void release() { guard_.release(); value_ = nullptr; }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  asio::awaitable<Access> lock() {
    AsyncMutex::Guard guard = co_await mutex_.lock();
    co_return Access(std::move(guard), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace zantra
