// Waits for a condition that background work makes true: polls it until it holds or the
// deadline passes, and answers whether it held.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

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

// Waits until background work has stopped moving a value: polls `read`, as `eventually` polls
// its condition, until it has given the same value over `quiet`, and answers whether that
// happened before the deadline.
template <class Read>
bool eventually_steady(const Read& read, std::chrono::milliseconds quiet,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto last = read();
  auto since = std::chrono::steady_clock::now();
  const auto steady = [&] {
    auto value = read();
    const auto now = std::chrono::steady_clock::now();
    if (value != last) {
      last = std::move(value);
      since = now;
      return false;
    }
    return now - since >= quiet;
  };
  return eventually(steady, timeout);
}

}  // namespace zantra::testing
