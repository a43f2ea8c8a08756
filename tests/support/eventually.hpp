// Waits for a condition that background work makes true: polls it until it holds or the
// deadline passes, and answers whether it held.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zantra::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zantra::testing
