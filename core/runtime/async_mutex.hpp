// An asynchronous mutex: one holder at a time, waiters served in arrival order, and waiting
// never blocks a thread (the waiting task is suspended and resumed on its own executor).
// A waiting task that is cancelled (per-operation cancellation) leaves the line and resumes
// with a Guard that holds nothing. The mutex outlives every task that waits on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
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

  // The lock, or, when the wait was cancelled, a Guard that does not own it.
  asio::awaitable<Guard> lock() {
    const bool acquired = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
    co_return acquired ? Guard(this) : Guard();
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
    // Posts the waiting task back to its executor, telling whether it holds the lock.
    virtual void resume(bool acquired) = 0;
    std::uint64_t ticket = 0;  // names the waiter for a cancellation
  };
  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void resume(bool acquired) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), acquired]() mutable { std::move(h)(acquired); });
    }
    Handler handler;
  };

  template <class Handler>
  void enqueue(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::unique_ptr<Waiter> waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
    {
      std::lock_guard lock(state_mutex_);
      if (locked_) {
        waiter->ticket = ++last_ticket_;
        // Assigned before the waiter is in line: once it is, another thread may resume it.
        if (slot.is_connected()) {
          slot.assign([this, ticket = waiter->ticket](asio::cancellation_type type) {
            if (type != asio::cancellation_type::none) cancel_waiter(ticket);
          });
        }
        waiters_.push_back(std::move(waiter));
        return;
      }
      locked_ = true;
    }
    waiter->resume(true);
  }

  // A waiter already served is not in line any more: then the cancellation comes too late.
  void cancel_waiter(std::uint64_t ticket) {
    std::unique_ptr<Waiter> cancelled;
    {
      std::lock_guard lock(state_mutex_);
      auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w->ticket == ticket; });
      if (it == waiters_.end()) return;
      cancelled = std::move(*it);
      waiters_.erase(it);
    }
    cancelled->resume(false);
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
    next->resume(true);  // ownership passes straight to the next waiter
  }

  std::mutex state_mutex_;  // guards only the fields below, never held across a wait
  bool locked_ = false;
  std::uint64_t last_ticket_ = 0;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

// A value guarded by an AsyncMutex: `auto slot = co_await locked.lock(); slot->...`.
template <class T>
class AsyncLocked {
 public:
  class Access {
   public:
    Access(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    // False when the wait for the lock was cancelled: then there is no value to reach.
    explicit operator bool() const { return value_ != nullptr; }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void release() { guard_.release(); value_ = nullptr; }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  asio::awaitable<Access> lock() {
    AsyncMutex::Guard guard = co_await mutex_.lock();
    T* value = guard.owns_lock() ? &value_ : nullptr;
    co_return Access(std::move(guard), value);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace zantra
