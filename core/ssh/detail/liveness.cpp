#include "core/ssh/detail/liveness.hpp"

#include <algorithm>

namespace zantra::detail {

Liveness::Liveness(const SshSettings& settings, Clock::time_point now, std::uint64_t received_packets,
                   std::uint64_t own_sent_packets)
    : keepalive_interval_(settings.keepalive_interval),
      keepalive_max_(settings.keepalive_max),
      inactivity_timeout_(settings.inactivity_timeout),
      last_received_(now),
      last_activity_(now),
      last_keepalive_(now),
      seen_received_(received_packets),
      seen_own_sent_(own_sent_packets) {}

Liveness::Verdict Liveness::check(Clock::time_point now, std::uint64_t received_packets,
                                  std::uint64_t own_sent_packets) {
  if (received_packets != seen_received_) {
    seen_received_ = received_packets;
    last_received_ = last_activity_ = now;
    unanswered_keepalives_ = 0;
  }
  if (own_sent_packets != seen_own_sent_) {
    seen_own_sent_ = own_sent_packets;
    last_activity_ = now;
  }
  if (now - last_activity_ >= inactivity_timeout_) return Verdict::Inactive;
  if (now < std::max(last_received_, last_keepalive_) + keepalive_interval_) return Verdict::Fine;
  if (unanswered_keepalives_ >= keepalive_max_) return Verdict::NoKeepaliveAnswer;
  return Verdict::SendKeepalive;
}

void Liveness::keepalive_sent(Clock::time_point now) {
  ++unanswered_keepalives_;
  last_keepalive_ = now;
}

Liveness::Clock::time_point Liveness::next_due() const {
  return std::min(std::max(last_received_, last_keepalive_) + keepalive_interval_,
                  last_activity_ + inactivity_timeout_);
}

}  // namespace zantra::detail
