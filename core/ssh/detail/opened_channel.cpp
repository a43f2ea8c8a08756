#include "core/ssh/detail/opened_channel.hpp"

#include <utility>

#include "core/ssh/detail/connection_driver.hpp"

namespace zantra::detail {

OpenedChannel& OpenedChannel::operator=(OpenedChannel&& other) noexcept {
  if (this != &other) {
    close();
    driver_ = std::move(other.driver_);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void OpenedChannel::close() {
  auto channel = std::move(channel_);
  // A connection that is gone has closed its channels already.
  auto driver = std::exchange(driver_, {}).lock();
  if (!channel || !driver) return;
  // The closure runs on the driver's own thread, or here once that has ended: the driver
  // outlives it either way, and the closure must never hold its last reference.
  driver->post([raw = driver.get(), channel = std::move(channel)] { raw->close_channel(channel); });
}

}  // namespace zantra::detail
