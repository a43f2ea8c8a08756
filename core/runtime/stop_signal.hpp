// StopSignal: a one-way flag for the end of the program, raised once and never lowered. Work
// that must not outlast the program looks at it: blocking work between its pieces
// (`raised()`), and asynchronous waits through sleep_unless_stopped, which it ends at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>

#include <asio/awaitable.hpp>

namespace zantra {

class StopSignal {
 public:
  using Waker = std::function<void()>;

  // Keeps a waker registered; dropping it unregisters the waker, which is then neither
  // running nor ever called again.
  class Registration {
   public:
    Registration() = default;
    Registration(const StopSignal* signal, std::list<Waker>::iterator waker) : signal_(signal), waker_(waker) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    void reset();

   private:
    const StopSignal* signal_ = nullptr;
    std::list<Waker>::iterator waker_;
  };

  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Raises the flag and calls every registered waker once; later calls do nothing. Thread-safe.
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }

  // Calls `wake` once the flag is raised: from the raising thread, under the signal's lock, so
  // it must be short, must not block and must not touch the signal; when the flag is up
  // already, at once on this thread. Observing the flag does not change it, hence const.
  [[nodiscard]] Registration on_raise(Waker wake) const;
  // How many wakers are registered now (a test waits until every sleeper it started waits).
  std::size_t registered_wakers() const;

 private:
  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;           // guards wakers_; held while they are called
  mutable std::list<Waker> wakers_;
};

// Suspends the task for `duration`, or less when `stop` is raised meanwhile: then it ends at
// once. Tells whether the flag was up when the wait ended (at once when it was up already).
// The wait runs on a strand of its own, where the raise cancels its timer.
asio::awaitable<bool> sleep_unless_stopped(const StopSignal& stop, std::chrono::steady_clock::duration duration);

}  // namespace zantra
