#include "core/ssh/server_silence.hpp"

#include <optional>
#include <utility>

namespace zantra {

namespace {

// Looks taken per grace: a link that stops moving is found silent within a quarter of a grace
// of the grace it owes.
constexpr int kLooksPerGrace = 4;

// What the link had carried when the server was asked for an answer; none when the connection
// has ended.
asio::awaitable<std::optional<LinkProgress>> ask(std::weak_ptr<SshConnection> connection) {
  const std::shared_ptr<SshConnection> alive = connection.lock();
  if (!alive) co_return std::nullopt;
  co_return co_await alive->ask_for_answer();
}

}  // namespace

bool nothing_moved(const LinkProgress& before, const LinkProgress& after) {
  if (after.packets_heard != before.packets_heard) return false;
  // Bytes sent after `before` (the question among them) are acknowledged by a kernel whose
  // server process has stopped as well: only the delivery of bytes that were already waiting
  // shows a link that moves towards a live server.
  return after.bytes_delivered == before.bytes_delivered || !before.bytes_waiting;
}

asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources) {
  using Clock = std::chrono::steady_clock;
  const Clock::duration between_looks = grace / kLooksPerGrace;
  std::optional<LinkProgress> last = co_await ask(connection);
  Clock::time_point last_moved = Clock::now();
  for (;;) {
    if (!last) co_return Hearing::Silent;
    if (co_await wait_until(stop, between_looks, sources)) co_return Hearing::Stopped;
    // Each look asks again, so that an answered question is followed by the next one.
    std::optional<LinkProgress> now = co_await ask(connection);
    if (!now) co_return Hearing::Silent;
    if (!nothing_moved(*last, *now)) {
      last_moved = Clock::now();
    } else if (Clock::now() - last_moved >= grace) {
      co_return Hearing::Silent;
    }
    last = std::move(now);
  }
}

}  // namespace zantra
