#include "app/commands/session_commands.hpp"

#include "app/commands/common_refusals.hpp"
#include "app/commands/exception_as_error.hpp"
#include "app/dispatch/answers.hpp"
#include "app/local/keep_awake.hpp"
#include "app/queue/queue_ticker.hpp"
#include "core/session/connect_any_endpoint.hpp"
#include "core/session/server_session.hpp"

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

asio::awaitable<CommandAnswer> disconnect_command(std::shared_ptr<AppState> state, const Arguments&) {
  stop_queue_ticker(*state->transfers);
  cancel_all_jobs(*state->transfers);
  set_keep_awake(false);
  // A listing the server never answers holds the connection lock: closing the main SFTP
  // channel first fails it, so the lock comes free. The server's confirmation of that close is
  // not awaited: a server gone silent never sends it. Job channels run on until their workers
  // end; the connection stays open until the last of them lets the session go.
  if (std::shared_ptr<ServerSession> shown = state->connection_view.get()) {
    shown->main_sftp().close_channel_without_waiting();
  }
  {
    auto connection = co_await state->connection.lock();
    connection->reset();
    state->connection_view.show(nullptr);
  }
  co_return answer_null();
}

}  // namespace zantra
