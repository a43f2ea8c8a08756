// An opened channel on its way to its user. Until the user takes it over (release()), dropping
// the handle closes the channel: a task cancelled just as its channel opened drops it with its
// frame, and the server would otherwise count the channel against its session limit until the
// connection ends.
#pragma once

#include <memory>
#include <utility>

namespace zantra::detail {

class ChannelState;      // connection_driver.hpp
class ConnectionDriver;  // connection_driver.hpp

class OpenedChannel {
 public:
  OpenedChannel() = default;
  OpenedChannel(std::weak_ptr<ConnectionDriver> driver, std::shared_ptr<ChannelState> channel)
      : driver_(std::move(driver)), channel_(std::move(channel)) {}
  OpenedChannel(OpenedChannel&& other) noexcept = default;
  OpenedChannel& operator=(OpenedChannel&& other) noexcept;
  OpenedChannel(const OpenedChannel&) = delete;
  OpenedChannel& operator=(const OpenedChannel&) = delete;
  // Any thread: posts the close to the connection's I/O thread.
  ~OpenedChannel() { close(); }

  const std::shared_ptr<ChannelState>& state() const { return channel_; }
  // Whoever holds state() closes the channel from now on.
  void release() {
    driver_.reset();
    channel_.reset();
  }

 private:
  void close();

  std::weak_ptr<ConnectionDriver> driver_;
  std::shared_ptr<ChannelState> channel_;
};

}  // namespace zantra::detail
