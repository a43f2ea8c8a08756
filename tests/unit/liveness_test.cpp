/*
 * Runs Liveness through scripted timelines and checks each verdict. replay builds one Liveness at
 * a fixed start with both packet counts at 10. It calls check for each Look and, only on
 * SendKeepalive, reports the send with keepalive_sent, as a real caller would. A count above 10
 * stands for packets received or sent since the set-up.
 */
#include "core/ssh/detail/liveness.hpp"

#include <gtest/gtest.h>

namespace zantra::detail {
namespace {

using std::chrono::milliseconds;
using Verdict = Liveness::Verdict;

// Keepalives every 100 ms, two unanswered at most, inactivity after a second.
SshSettings settings(std::chrono::milliseconds keepalive_interval = milliseconds(100)) {
  SshSettings s;
  s.keepalive_interval = keepalive_interval;
  s.keepalive_max = 2;
  s.inactivity_timeout = milliseconds(1000);
  return s;
}

// One look: at `at` ms after the set-up, with these packet counts (received, own sent).
struct Look {
  int at;
  std::uint64_t received;
  std::uint64_t sent;
  Verdict expected;
};

void replay(const char* what, const SshSettings& s, std::initializer_list<Look> looks) {
  SCOPED_TRACE(what);
  const auto start = Liveness::Clock::time_point{} + std::chrono::hours(1);
  Liveness liveness(s, start, 10, 10);
  for (const Look& look : looks) {
    SCOPED_TRACE(look.at);
    const auto now = start + milliseconds(look.at);
    const Verdict verdict = liveness.check(now, look.received, look.sent);
    EXPECT_EQ(verdict, look.expected);
    // Without this report the unanswered keepalives would never add up to NoKeepaliveAnswer.
    if (verdict == Verdict::SendKeepalive) liveness.keepalive_sent(now);
  }
}

TEST(Liveness, Keepalives) {
  replay("one falls due an interval after the last packet received, and again after each one", settings(),
         {{99, 10, 10, Verdict::Fine},
          {100, 10, 10, Verdict::SendKeepalive},
          {150, 10, 10, Verdict::Fine},
          {200, 10, 10, Verdict::SendKeepalive}});
  // Sends at 100 and 200 ms reach keepalive_max of 2, so the third one due, at 300 ms, ends the
  // connection.
  replay("after the most keepalives without an answer, the next one due ends the connection", settings(),
         {{100, 10, 10, Verdict::SendKeepalive},
          {200, 10, 10, Verdict::SendKeepalive},
          {299, 10, 10, Verdict::Fine},
          {300, 10, 10, Verdict::NoKeepaliveAnswer}});
  // The packet received by 250 ms moves the next keepalive to 350 ms and allows two more
  // unanswered ones before the end at 550 ms.
  replay("an answer counts the unanswered ones from zero again", settings(),
         {{100, 10, 10, Verdict::SendKeepalive},
          {200, 10, 10, Verdict::SendKeepalive},
          {250, 11, 10, Verdict::Fine},
          {350, 11, 10, Verdict::SendKeepalive},
          {450, 11, 10, Verdict::SendKeepalive},
          {550, 11, 10, Verdict::NoKeepaliveAnswer}});
  // Inactivity runs from the last packet received. So at 1200 ms, 980 ms after the packet at 220
  // ms, a keepalive is due rather than an end.
  replay("answered keepalives keep an idle connection past the inactivity time", settings(),
         {{100, 10, 10, Verdict::SendKeepalive},
          {110, 11, 10, Verdict::Fine},
          {210, 11, 10, Verdict::SendKeepalive},
          {220, 12, 10, Verdict::Fine},
          {1200, 12, 10, Verdict::SendKeepalive},
          {1210, 13, 10, Verdict::Fine},
          {2000, 13, 10, Verdict::SendKeepalive}});
}

TEST(Liveness, Inactivity) {
  const SshSettings rare_keepalives = settings(milliseconds(5000));
  replay("nothing received or sent ends the connection", rare_keepalives,
         {{999, 10, 10, Verdict::Fine}, {1000, 10, 10, Verdict::Inactive}});
  // The send seen at 900 ms restarts the inactivity time, which then ends at 1900 ms.
  replay("own packets sent keep it in use", rare_keepalives,
         {{900, 10, 11, Verdict::Fine}, {1899, 10, 11, Verdict::Fine}, {1900, 10, 11, Verdict::Inactive}});
}

TEST(Liveness, NextDueIsTheEarlierOfKeepaliveAndInactivity) {
  const auto start = Liveness::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(Liveness(settings(), start, 0, 0).next_due(), start + milliseconds(100));
  // With a 5000 ms interval, the 1000 ms inactivity time comes first.
  EXPECT_EQ(Liveness(settings(milliseconds(5000)), start, 0, 0).next_due(), start + milliseconds(1000));
}

}  // namespace
}  // namespace zantra::detail
