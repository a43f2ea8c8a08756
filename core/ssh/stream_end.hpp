// How a connection's TCP stream ends once the SSH disconnect has gone out.
#pragma once

#include <cstdint>

namespace zantra {

enum class StreamEnd : std::uint8_t {
  // Closed once the server has acknowledged all it was sent and closed its own side, within
  // SshSettings::close_acknowledge_limit; reset when it has not by then.
  Orderly,
  // Reset at once, for a server known to be out of reach: nothing the kernel or the network
  // still holds for it (a cancelled upload's writes) may reach it when the network comes back.
  Reset,
};

}  // namespace zantra
