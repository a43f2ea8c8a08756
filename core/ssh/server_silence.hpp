// Tells a connection gone silent from one that is only slow. A wait on the server is given up
// early (a pause that cannot reach its job, a connection the user has let go of) only when
// nothing has moved on it for a while: no packet came from the server, and the link delivered
// none of our bytes. On a live link, however slow, the bytes waiting for it keep being
// delivered and the server's answers follow; whatever waits on them ends by itself.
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
  Silent,   // nothing moved for a whole grace, though the server was asked for answers (or the
            // connection has ended)
  Stopped,  // `stop` ended the listening first
};

// Listens to the server until nothing has moved on the connection for `grace`, or until
// `stop()` holds (looked at again each time one of `sources` calls). The server is asked for an
// answer several times a grace, one question at a time, so that a live server is heard from
// even when nothing else is under way. The connection is held only while it is asked and
// looked at, not across the waits.
asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources);

// Whether nothing moved between two looks at the link, `before` read just before the server
// was asked for an answer and `after` later: no packet came, and either the link delivered none
// of the bytes that were waiting, or none were waiting (the server's end had taken everything
// before the question).
bool nothing_moved(const LinkProgress& before, const LinkProgress& after);

}  // namespace zantra
