// Tells a connection gone silent from one that is only slow. A wait on the server is given up
// early (a pause that cannot reach its job, a connection the user has let go of) only when the
// server has not been heard from at all for a while: on a live link, however busy, its answers
// keep coming and whatever waits on them ends by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "core/runtime/wait_until.hpp"
#include "core/ssh/ssh_connection.hpp"

namespace zantra {

enum class Hearing : std::uint8_t {
  Heard,    // a packet came from the server within the grace
  Silent,   // none did, though it was asked for an answer (or the connection has ended)
  Stopped,  // `stop` ended the wait first
};

// Asks the server for an answer, then waits for `grace`, or less when `stop()` holds first
// (looked at again each time one of `sources` calls), and tells whether the server was heard
// from meanwhile. The connection is held only while it is asked and looked at, not across the
// wait.
asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources);

}  // namespace zantra
