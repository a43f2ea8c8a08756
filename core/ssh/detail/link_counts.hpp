// The kernel's counts of a TCP socket's outgoing bytes.
#pragma once

#include <cstdint>
#include <optional>

namespace zantra::detail {

struct LinkCounts {
  std::uint64_t acknowledged = 0;    // acknowledged by the peer since the stream began
  std::uint64_t unacknowledged = 0;  // written to the socket and not acknowledged yet, sent or not
};

// None when the kernel does not tell (not a TCP socket, or a closed one).
std::optional<LinkCounts> read_link_counts(int socket_fd);

}  // namespace zantra::detail
