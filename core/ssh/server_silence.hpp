// Tells a connection gone silent from one that is only slow. A wait on the server is given up
// early (a pause that cannot reach its job, a connection the user has let go of) only when
// nothing moves on it for a while: no packet comes from the server, and the link delivers none
// of our bytes. On a live link, however slow, the bytes waiting for it keep being delivered and
// the server's answers follow; whatever waits on them ends by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "core/runtime/wait_until.hpp"
#include "core/ssh/link_progress.hpp"
#include "core/ssh/ssh_connection.hpp"

namespace zantra {

enum class Hearing : std::uint8_t {
  Heard,    // something moved within the grace: the server spoke, or the link delivered our bytes
  Silent,   // nothing did, though the server was asked for an answer (or the connection has ended)
  Stopped,  // `stop` ended the wait first
};

// Asks the server for an answer, then waits for `grace`, or less when `stop()` holds first
// (looked at again each time one of `sources` calls), and tells whether anything moved
// meanwhile. The connection is held only while it is asked and looked at, not across the wait.
asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources);

// Whether the server stayed silent over a round of listening that began with `start`, read just
// before the server was asked for an answer, and ended with `end`. Silent means that no packet
// came, and either the link delivered none of the bytes that were waiting, or none were waiting
// (the server's end had taken everything before the question, and the server still said
// nothing).
bool silent_over(const LinkProgress& start, const LinkProgress& end);

}  // namespace zantra
