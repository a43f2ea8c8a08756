#include "app/state/shut_down.hpp"

#include <future>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/local/keep_awake.hpp"
#include "app/queue/queue_ticker.hpp"
#include "core/session/server_session.hpp"

namespace zantra {

namespace {

using SteadyClock = std::chrono::steady_clock;

asio::awaitable<std::shared_ptr<ServerSession>> take_session(AppState& state) {
  auto connection = co_await state.connection.lock();
  state.connection_view.show(nullptr);
  co_return std::exchange(*connection, nullptr);
}

asio::awaitable<void> close_main_channel(std::shared_ptr<ServerSession> session) {
  co_await session->main_sftp().close_channel();
}

}  // namespace

void shut_down(AppState& state, std::chrono::milliseconds patience) {
  const auto deadline = SteadyClock::now() + patience;
  stop_queue_ticker(*state.transfers);
  cancel_all_jobs(*state.transfers);
  set_keep_awake(false);

  // A listing the server never answers would hold the slot's lock past any patience.
  if (std::shared_ptr<ServerSession> shown = state.connection_view.get()) {
    auto closed = asio::co_spawn(state.runtime.executor(), close_main_channel(std::move(shown)), asio::use_future);
    closed.wait_until(deadline);
  }
  auto taken = asio::co_spawn(state.runtime.executor(), take_session(state), asio::use_future);
  if (taken.wait_until(deadline) == std::future_status::ready) {
    // Ends the connection even while the ticker and workers still hold the session: their
    // waits fail at once, and the cancelled jobs end as they see it.
    if (std::shared_ptr<ServerSession> session = taken.get()) session->ssh_handle()->close();
  }
  auto ticker_ended = asio::co_spawn(state.runtime.executor(), end_queue_ticker(state.transfers), asio::use_future);
  ticker_ended.wait_until(deadline);
  // Workers end within moments of their connection's end; they still hold files until then.
  state.transfers->wait_for_no_workers(deadline);

  // Whatever is left (a session a later connect replaced, a connect still in its handshake, a
  // worker or ticker past its patience): its transport ends now and its thread is joined.
  state.live_connections.close_all();
  set_keep_awake(false);  // whatever a last pass of the ticker switched on meanwhile
}

}  // namespace zantra
