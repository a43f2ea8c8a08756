#include "app/commands/session_commands.hpp"

#include <chrono>
#include <utility>

#include "app/commands/common_refusals.hpp"
#include "app/commands/exception_as_error.hpp"
#include "app/dispatch/answers.hpp"
#include "app/local/keep_awake.hpp"
#include "app/queue/queue_ticker.hpp"
#include "core/runtime/blocking.hpp"
#include "core/session/connect_any_endpoint.hpp"
#include "core/session/server_session.hpp"
#include "core/ssh/server_silence.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> connect_command(std::shared_ptr<AppState> state, const Arguments&) {
  // Held across every connection attempt, so open_access and the other users of the access
  // wait for the whole loop.
  auto access = co_await state->access.lock();
  if (!*access) co_return answer_error(no_access_error());

  // Its blocking work (name resolution) failing in a way it cannot report: no server was reached.
  auto connecting =
      connect_any_endpoint(state->runtime.blocking_pool(), **access, state->ssh_settings, &state->live_connections);
  CoreResult<ServerSession> connected = co_await exception_as_error(
      std::move(connecting), [](std::string what) { return CoreError::unreachable(std::move(what)); });
  if (!connected) co_return answer_error(to_command_error(std::move(connected).error()));

  auto session = std::make_shared<ServerSession>(std::move(*connected));
  const std::string start_folder = session->start_folder();
  {
    auto connection = co_await state->connection.lock();
    *connection = session;  // the session held before, if any, is released here
    state->connection_view.show(session);
  }
  start_queue_ticker(state->runtime, state->transfers, session, job_access_of(**access));
  access.release();
  co_return answer_json(json::quote(start_folder));
}

namespace {

// Ends a connection the user has let go of once the server is found silent on it. Its cancelled
// jobs end within moments on a live server, however slow the link, and the connection with the
// last of them; on a connection gone silent they would hold their places, and the connection,
// until the keepalive rules end it. The program's end closes every connection itself.
asio::awaitable<void> end_connection_once_silent(asio::thread_pool& blocking, std::shared_ptr<TransferQueue> queue,
                                                 std::weak_ptr<SshConnection> connection,
                                                 std::chrono::milliseconds grace) {
  const auto program_ends = [&queue] { return queue->shutting_down.raised(); };
  auto listening = listen_to_server(connection, grace, program_ends, {&queue->shutting_down});
  const Hearing heard = co_await std::move(listening);
  if (heard == Hearing::Stopped || connection.expired()) co_return;
  // On the blocking pool: the close joins the connection's thread. A reset, so that none of
  // its writes held on the way reaches the server when the network comes back.
  auto end = [connection] {
    if (std::shared_ptr<SshConnection> alive = connection.lock()) alive->close(StreamEnd::Reset);
  };
  co_await run_blocking(blocking, std::move(end));
}

}  // namespace

asio::awaitable<CommandAnswer> disconnect_command(std::shared_ptr<AppState> state, const Arguments&) {
  stop_queue_ticker(*state->transfers);
  cancel_all_jobs(*state->transfers);
  set_keep_awake(false);
  // A listing the server never answers holds the connection lock: closing the main SFTP
  // channel first fails it, so the lock comes free. The server's confirmation of that close is
  // not awaited: a server gone silent never sends it.
  if (std::shared_ptr<ServerSession> shown = state->connection_view.get()) {
    shown->main_sftp().close_channel_without_waiting();
  }
  std::shared_ptr<ServerSession> dropped;
  {
    auto connection = co_await state->connection.lock();
    dropped = std::exchange(*connection, nullptr);
    state->connection_view.show(nullptr);
  }
  if (dropped) {
    // The cancelled jobs end within moments on a live server, and their connection with the
    // last of them. On a connection gone silent they would hold their places, and the
    // connection, until the keepalive rules end it: once the server has said nothing for a
    // grace it is ended, and every wait on it fails at once.
    std::weak_ptr<SshConnection> connection = dropped->ssh_handle();
    dropped.reset();
    spawn_detached(state->runtime.executor(),
                   end_connection_once_silent(state->runtime.blocking_pool(), state->transfers, std::move(connection),
                                              state->ssh_settings.dropped_connection_grace));
  }
  co_return answer_null();
}

}  // namespace zantra
