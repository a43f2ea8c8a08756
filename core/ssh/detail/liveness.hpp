// The keepalive and inactivity decisions of one connection, taken on the times and packet
// counts its I/O thread gives, so they can be checked without waiting for real time.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/ssh/ssh_settings.hpp"

namespace zantra::detail {

class Liveness {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { Fine, SendKeepalive, NoKeepaliveAnswer, Inactive };

  // The connection was set up at `now`, with these packet counts so far.
  Liveness(const SshSettings& settings, Clock::time_point now, std::uint64_t received_packets,
           std::uint64_t own_sent_packets);

  // One look at the connection. `own_sent_packets` leaves out the keepalives: they keep a
  // connection known to be alive, not in use.
  Verdict check(Clock::time_point now, std::uint64_t received_packets, std::uint64_t own_sent_packets);
  // The keepalive asked for went out at `now`.
  void keepalive_sent(Clock::time_point now);
  // The next time a check may decide something new.
  Clock::time_point next_due() const;

 private:
  std::chrono::milliseconds keepalive_interval_;
  unsigned keepalive_max_;
  std::chrono::milliseconds inactivity_timeout_;
  Clock::time_point last_received_;
  Clock::time_point last_activity_;
  Clock::time_point last_keepalive_;
  unsigned unanswered_keepalives_ = 0;
  std::uint64_t seen_received_;
  std::uint64_t seen_own_sent_;
};

}  // namespace zantra::detail
