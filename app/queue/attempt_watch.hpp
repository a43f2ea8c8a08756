// Lets go of a job's attempt that a pause or a cancel cannot reach. A transfer looks at its
// job's control between two pieces, and on a live server the next look comes as soon as the
// server has answered what the attempt waits on, however slow the link. On a connection gone
// silent (the network dropped, the server still up) the attempt waits for an answer that comes
// only when the keepalive rules end the connection, minutes later. Once the control has asked
// to pause or cancel and nothing has moved on the connection for a grace (no answer from the
// server, asked for one meanwhile, and none of our waiting bytes delivered), the watch's signal
// is raised: the attempt closes its channel, so every request waiting there fails at once, and
// gives up its waits on the connection.
#pragma once

#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "core/runtime/stop_signal.hpp"
#include "core/ssh/ssh_connection.hpp"
#include "core/transfer/job_control.hpp"

namespace zantra {

class AttemptWatch {
 public:
  // Watches on `executor` from now until the watch is dropped, when the attempt is over; the
  // attempt waits on `connection`.
  AttemptWatch(const asio::any_io_executor& executor, SharedJobControl control,
               std::weak_ptr<SshConnection> connection, std::chrono::milliseconds grace);
  ~AttemptWatch();
  AttemptWatch(const AttemptWatch&) = delete;
  AttemptWatch& operator=(const AttemptWatch&) = delete;

  // Raised once a pause or cancel request has stood through a grace in which nothing moved on
  // the connection, while the attempt went on.
  const StopSignal& lapsed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zantra
