#include "core/ssh/server_silence.hpp"

#include <optional>
#include <utility>

namespace zantra {

namespace {

// What the link had carried when the server was asked for an answer; none when the connection
// has ended.
asio::awaitable<std::optional<LinkProgress>> ask(std::weak_ptr<SshConnection> connection) {
  const std::shared_ptr<SshConnection> alive = connection.lock();
  if (!alive) co_return std::nullopt;
  co_return co_await alive->ask_for_answer();
}

asio::awaitable<std::optional<LinkProgress>> look(std::weak_ptr<SshConnection> connection) {
  const std::shared_ptr<SshConnection> alive = connection.lock();
  if (!alive) co_return std::nullopt;
  co_return co_await alive->link_progress();
}

}  // namespace

bool silent_over(const LinkProgress& start, const LinkProgress& end) {
  if (end.packets_heard != start.packets_heard) return false;
  // Bytes sent after the start (the question among them) are acknowledged by a kernel whose
  // server process has stopped as well: only the delivery of bytes that were already waiting
  // shows a link that moves towards a live server.
  return end.bytes_delivered == start.bytes_delivered || !start.bytes_waiting;
}

asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources) {
  const std::optional<LinkProgress> start = co_await ask(connection);
  if (!start) co_return Hearing::Silent;
  if (co_await wait_until(std::move(stop), grace, std::move(sources))) co_return Hearing::Stopped;
  const std::optional<LinkProgress> end = co_await look(std::move(connection));
  co_return !end || silent_over(*start, *end) ? Hearing::Silent : Hearing::Heard;
}

}  // namespace zantra
