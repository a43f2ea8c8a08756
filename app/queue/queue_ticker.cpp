#include "app/queue/queue_ticker.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/blocking.hpp"

namespace zantra {

namespace {

// Wakes a sleeping ticker; a wake while it is busy is kept (one at most) for its next sleep.
using WakeChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// The idle sleep, cut short by a wake.
asio::awaitable<void> idle_sleep(WakeChannel& wake) {
  using namespace asio::experimental::awaitable_operators;
  constexpr auto tuple = asio::experimental::as_tuple(asio::use_awaitable);
  asio::steady_timer timer(co_await asio::this_coro::executor, TICKER_IDLE_SLEEP);
  co_await (timer.async_wait(tuple) || wake.async_receive(tuple));
}

std::size_t running_workers(TransferQueue& queue) {
  return queue.with_contents([](QueueState& s) { return s.running_workers; });
}

// Whether this ticker should go on; when it should not, the flag is cleared, but only when
// no newer ticker has been started meanwhile.
bool ticker_should_run(TransferQueue& queue, std::uint64_t generation) {
  std::lock_guard lock(queue.ticker_mutex);
  if (queue.ticker_running.load() && queue.ticker_generation == generation) return true;
  if (queue.ticker_generation == generation) {
    queue.ticker_running.store(false);
    queue.ticker_wake = nullptr;
  }
  return false;
}

bool no_ticker_meant_to_run(TransferQueue& queue) {
  std::lock_guard lock(queue.ticker_mutex);
  return !queue.ticker_running.load();
}

// Keep-awake must end up off once nothing runs after the queue was stopped, whatever an
// earlier pass switched on.
void switch_off_if_idle(TransferQueue& queue, const TickerHooks& hooks) {
  if (no_ticker_meant_to_run(queue) && running_workers(queue) == 0) hooks.set_keep_awake(false);
}

asio::awaitable<void> run_queue_ticker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                       std::uint64_t generation, TickerHooks hooks, std::shared_ptr<WakeChannel> wake);

}  // namespace

void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, TickerHooks hooks) {
  std::uint64_t generation;
  auto wake = std::make_shared<WakeChannel>(runtime.executor(), 1);
  {
    std::lock_guard lock(queue->ticker_mutex);
    if (queue->ticker_running.exchange(true)) return;
    generation = ++queue->ticker_generation;
    queue->ticker_wake = [wake] { wake->try_send(asio::error_code{}, true); };
  }
  spawn_detached(runtime.executor(), run_queue_ticker(queue, session, generation, std::move(hooks), wake));
}

void stop_queue_ticker(TransferQueue& queue) {
  std::lock_guard lock(queue.ticker_mutex);
  queue.ticker_running.store(false);
}

namespace {

asio::awaitable<void> run_queue_ticker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                       std::uint64_t generation, TickerHooks hooks, std::shared_ptr<WakeChannel> wake) {
  auto executor = co_await asio::this_coro::executor;
  while (ticker_should_run(*queue, generation)) {
    const std::optional<std::uint64_t> started = queue->with_contents([](QueueState& s) -> std::optional<std::uint64_t> {
      if (s.running_workers >= s.paralelismo) return std::nullopt;
      for (Job& job : s.jobs) {
        if (!job.estado.is(JobState::Kind::Aguardando)) continue;
        ++s.running_workers;
        job.estado = JobState::of(JobState::Kind::Transferindo);
        job.started_at = MonotonicClock::now();
        return job.id;
      }
      return std::nullopt;
    });
    if (started) {
      spawn_detached(executor, run_job_worker(queue, session, *started, hooks));
    } else {
      co_await idle_sleep(*wake);
    }
    hooks.set_keep_awake(running_workers(*queue) > 0);
  }
  switch_off_if_idle(*queue, hooks);
}

}  // namespace

asio::awaitable<void> run_job_worker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                     std::uint64_t id, TickerHooks hooks) {
  co_await hooks.run_job(queue, session, id);
  queue->with_contents([](QueueState& s) {
    if (s.running_workers > 0) --s.running_workers;
  });
  session.reset();
  wake_queue_ticker(*queue);
  switch_off_if_idle(*queue, hooks);
}

}  // namespace zantra
