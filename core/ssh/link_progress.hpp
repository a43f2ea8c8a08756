// What a connection's link has carried so far, seen from our end. Together with the server's
// packets, the kernel's counts of our bytes tell a slow link from a dead one: on a slow link the
// bytes waiting for it keep being delivered, however long the server's answers take to come.
#pragma once

#include <cstdint>

namespace zantra {

struct LinkProgress {
  // SSH packets received from the server so far.
  std::uint64_t packets_heard = 0;
  // Our bytes that the other end of the TCP stream has acknowledged so far.
  std::uint64_t bytes_delivered = 0;
  // Whether some of our bytes are still on their way: sent and not acknowledged, or not yet
  // handed to the kernel.
  bool bytes_waiting = false;
};

}  // namespace zantra
