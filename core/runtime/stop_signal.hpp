// StopSignal: a one-way flag, raised once and never lowered: the end of the program, or the end
// of a wait's grace. Work that must not outlast it looks at it: blocking work between its
// pieces (`raised()`), and asynchronous waits through sleep_unless_stopped or wait_until, which
// it ends at once.
#pragma once

#include <atomic>
#include <chrono>

#include <asio/awaitable.hpp>

#include "core/runtime/waker_list.hpp"

namespace zantra {

class StopSignal final : public WakeSource {
 public:
  using Waker = WakerList::Waker;
  using Registration = WakerList::Registration;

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
  // The same, for waits that look at the flag themselves after registering.
  [[nodiscard]] Registration on_change(Waker wake) const override { return on_raise(std::move(wake)); }
  // How many wakers are registered now (a test waits until every sleeper it started waits).
  std::size_t registered_wakers() const { return wakers_.size(); }

 private:
  std::atomic<bool> raised_{false};
  WakerList wakers_;
};

// Suspends the task for `duration`, or less when `stop` is raised meanwhile: then it ends at
// once. Tells whether the flag was up when the wait ended (at once when it was up already).
asio::awaitable<bool> sleep_unless_stopped(const StopSignal& stop, std::chrono::steady_clock::duration duration);

}  // namespace zantra
