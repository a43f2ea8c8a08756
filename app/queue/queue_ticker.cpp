#include "app/queue/queue_ticker.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/blocking.hpp"

namespace zantra {

namespace {

std::size_t running_workers(TransferQueue& queue) {
  return queue.with_contents([](QueueState& s) { return s.running_workers; });
}

// Whether this ticker should go on; when it should not, the flag is cleared, but only when
// no newer ticker has been started meanwhile.
bool ticker_should_run(TransferQueue& queue, std::uint64_t generation) {
  std::lock_guard lock(queue.ticker_mutex);
  if (queue.ticker_running.load() && queue.ticker_generation == generation) return true;
  if (queue.ticker_generation == generation) queue.ticker_running.store(false);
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

}  // namespace

void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, TickerHooks hooks) {
  std::uint64_t generation;
  {
    std::lock_guard lock(queue->ticker_mutex);
    if (queue->ticker_running.exchange(true)) return;
    generation = ++queue->ticker_generation;
  }
  spawn_detached(runtime.executor(), run_queue_ticker(queue, session, generation, std::move(hooks)));
}

void stop_queue_ticker(TransferQueue& queue) {
  std::lock_guard lock(queue.ticker_mutex);
  queue.ticker_running.store(false);
}

asio::awaitable<void> run_queue_ticker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                       std::uint64_t generation, TickerHooks hooks) {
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
      co_await sleep_for(TICKER_IDLE_SLEEP);
    }
    hooks.set_keep_awake(running_workers(*queue) > 0);
  }
  switch_off_if_idle(*queue, hooks);
}

asio::awaitable<void> run_job_worker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                     std::uint64_t id, TickerHooks hooks) {
  co_await hooks.run_job(queue, session, id);
  queue->with_contents([](QueueState& s) {
    if (s.running_workers > 0) --s.running_workers;
  });
  session.reset();
  switch_off_if_idle(*queue, hooks);
}

}  // namespace zantra
