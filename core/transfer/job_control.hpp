// The control cell of a job, shared between the queue and the worker that runs it. The queue
// writes it under its lock; the worker looks at it without the lock before each piece it moves,
// and a worker waiting on something else (a silent server, the delay before another attempt)
// is woken by every write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/runtime/waker_list.hpp"

namespace zantra {

enum class ControlRequest : std::uint8_t { Run = 0, Pause = 1, Cancel = 2 };

class JobControl final : public WakeSource {
 public:
  ControlRequest load() const { return static_cast<ControlRequest>(cell_.load(std::memory_order_acquire)); }
  // Whether the job is asked to pause or to cancel.
  bool asks_to_stop() const { return load() != ControlRequest::Run; }
  void store(ControlRequest request) {
    cell_.store(static_cast<std::uint8_t>(request), std::memory_order_release);
    wakers_.wake_all_if([] { return true; });
  }
  // Calls `wake` after every store; the waiting task looks at the cell itself.
  [[nodiscard]] WakerList::Registration on_change(WakerList::Waker wake) const override {
    return wakers_.add(std::move(wake));
  }

 private:
  std::atomic<std::uint8_t> cell_{0};
  WakerList wakers_;
};

using SharedJobControl = std::shared_ptr<JobControl>;

}  // namespace zantra
