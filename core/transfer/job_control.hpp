// The control cell of a job, shared between the queue and the worker that runs it. The queue
// writes it under its lock; the worker polls it without the lock before each piece it moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zantra {

enum class ControlRequest : std::uint8_t { Run = 0, Pause = 1, Cancel = 2 };

class JobControl {
 public:
  ControlRequest load() const { return static_cast<ControlRequest>(cell_.load(std::memory_order_acquire)); }
  void store(ControlRequest request) { cell_.store(static_cast<std::uint8_t>(request), std::memory_order_release); }

 private:
  std::atomic<std::uint8_t> cell_{0};
};

using SharedJobControl = std::shared_ptr<JobControl>;

}  // namespace zantra
