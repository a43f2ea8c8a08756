#include "app/state/shut_down.hpp"

#include <future>
#include <memory>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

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

// Starts `task` on the run time; the future is ready once it has ended. Not asio::use_future:
// that hands the result over through Asio's process-wide system executor, whose threads the
// process's exit takes down while a run-time thread may still be handing over.
template <class T>
std::future<T> start(AppState& state, asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  auto run = [](std::shared_ptr<std::promise<T>> promise, asio::awaitable<T> task) -> asio::awaitable<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise->set_value();
    } else {
      promise->set_value(co_await std::move(task));
    }
  };
  asio::co_spawn(state.runtime.executor(), run(std::move(promise), std::move(task)), asio::detached);
  return future;
}

}  // namespace

void shut_down(AppState& state, std::chrono::milliseconds patience) {
  const auto deadline = SteadyClock::now() + patience;
  state.transfers->shutting_down.raise();
  stop_queue_ticker(*state.transfers);
  cancel_all_jobs(*state.transfers);
  set_keep_awake(false);

  // A listing the server never answers would hold the slot's lock past any patience. The
  // server's confirmation of the close is not awaited: the connection ends right below anyway.
  if (std::shared_ptr<ServerSession> shown = state.connection_view.get()) {
    shown->main_sftp().close_channel_without_waiting();
  }
  auto taken = start(state, take_session(state));
  taken.wait_until(deadline);
  // Every connection ends now, even while the ticker and workers still hold it: their waits
  // fail at once, and the cancelled jobs end as they see it. That is the slot's, one a later
  // connect replaced, one a disconnect let go of (on a silent network its workers would hold
  // the end), and one still in its handshake; each connection thread is joined. A live server
  // gets the disconnect and an orderly end; one out of reach holds the end a moment at most.
  state.live_connections.close_all();
  auto ticker_ended = start(state, end_queue_ticker(state.transfers));
  ticker_ended.wait_until(deadline);
  // Workers end within moments of their connection's end; they still hold files until then.
  state.transfers->wait_for_no_workers(deadline);
  set_keep_awake(false);  // whatever a last pass of the ticker switched on meanwhile
}

}  // namespace zantra
