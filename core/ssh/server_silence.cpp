#include "core/ssh/server_silence.hpp"

#include <optional>
#include <utility>

namespace zantra {

namespace {

// The server's packet count so far, once it has been asked for an answer; none when the
// connection has ended.
std::optional<std::uint64_t> ask(const std::weak_ptr<SshConnection>& connection) {
  const std::shared_ptr<SshConnection> alive = connection.lock();
  if (!alive) return std::nullopt;
  const std::uint64_t heard = alive->packets_heard();
  alive->ask_for_answer();
  return heard;
}

std::optional<std::uint64_t> heard_so_far(const std::weak_ptr<SshConnection>& connection) {
  const std::shared_ptr<SshConnection> alive = connection.lock();
  if (!alive) return std::nullopt;
  return alive->packets_heard();
}

}  // namespace

asio::awaitable<Hearing> listen_to_server(std::weak_ptr<SshConnection> connection,
                                          std::chrono::steady_clock::duration grace, WaitCondition stop,
                                          WakeSources sources) {
  const std::optional<std::uint64_t> before = ask(connection);
  if (!before) co_return Hearing::Silent;
  if (co_await wait_until(std::move(stop), grace, std::move(sources))) co_return Hearing::Stopped;
  const std::optional<std::uint64_t> after = heard_so_far(connection);
  co_return after && *after != *before ? Hearing::Heard : Hearing::Silent;
}

}  // namespace zantra
