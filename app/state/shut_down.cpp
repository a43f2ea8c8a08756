#include "app/state/shut_down.hpp"

#include <future>
#include <memory>
#include <thread>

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
  co_return std::exchange(*connection, nullptr);
}

std::size_t running_workers(TransferQueue& queue) {
  return queue.with_contents([](QueueState& s) { return s.running_workers; });
}

}  // namespace

void shut_down(AppState& state, std::chrono::milliseconds patience) {
  const auto deadline = SteadyClock::now() + patience;
  state.transfers->shutting_down.raise();
  stop_queue_ticker(*state.transfers);
  cancel_all_jobs(*state.transfers);
  set_keep_awake(false);

  auto taken = asio::co_spawn(state.runtime.executor(), take_session(state), asio::use_future);
  if (taken.wait_until(deadline) == std::future_status::ready) {
    // Ends the connection even while the ticker and workers still hold the session: their
    // waits fail at once, and the cancelled jobs end as they see it.
    if (std::shared_ptr<ServerSession> session = taken.get()) session->ssh_handle()->close();
  }
  // Workers end within moments of their connection's end; they still hold files until then.
  while (running_workers(*state.transfers) > 0 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  set_keep_awake(false);  // whatever a last pass of the ticker switched on meanwhile
}

}  // namespace zantra
