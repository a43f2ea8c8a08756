#include "app/queue/queue_ticker.hpp"

#include <exception>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/queue/job_updates.hpp"
#include "app/queue/next_job.hpp"
#include "core/runtime/blocking.hpp"
#include "core/runtime/race_with_deadline.hpp"

namespace zantra {

namespace {

// Wakes a sleeping ticker; a wake while it is busy is kept (one at most) for its next sleep.
using WakeChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// The idle sleep, cut short by a wake. The ticker runs on a strand of its own (see
// race_with_deadline).
asio::awaitable<void> idle_sleep(WakeChannel& wake, std::chrono::steady_clock::duration length) {
  auto woken = wake.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  co_await race_with_deadline(std::move(woken), length);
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

// Keep-awake follows the workers. Each switch is decided and made under the ticker lock, the
// one a ticker's start takes: a switch-off for an idle queue can never land after a ticker
// started meanwhile has switched on for its workers.
void switch_keep_awake(TransferQueue& queue, const TickerHooks& hooks) {
  std::lock_guard lock(queue.ticker_mutex);
  hooks.set_keep_awake(running_workers(queue) > 0);
}

// Keep-awake must end up off once nothing runs after the queue was stopped, whatever an
// earlier pass switched on.
void switch_off_if_idle(TransferQueue& queue, const TickerHooks& hooks) {
  std::lock_guard lock(queue.ticker_mutex);
  if (!queue.ticker_running.load() && running_workers(queue) == 0) hooks.set_keep_awake(false);
}

// Counts a started ticker as live until its task is gone (ended, or dropped unrun with the
// run time), then tells whoever waits for the end of every ticker.
class LiveTicker {
 public:
  explicit LiveTicker(std::shared_ptr<TransferQueue> queue) : queue_(std::move(queue)) {}
  LiveTicker(LiveTicker&& other) noexcept : queue_(std::move(other.queue_)) {}
  LiveTicker(const LiveTicker&) = delete;
  LiveTicker& operator=(const LiveTicker&) = delete;
  LiveTicker& operator=(LiveTicker&&) = delete;
  ~LiveTicker() {
    if (!queue_) return;
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(queue_->ticker_mutex);
      if (--queue_->live_tickers == 0) waiting.swap(queue_->on_tickers_ended);
    }
    for (auto& tell : waiting) tell();
  }

 private:
  std::shared_ptr<TransferQueue> queue_;
};

// Runs on a strand; its workers run on `workers`, the run time's plain executor.
asio::awaitable<void> run_queue_ticker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                       JobAccess access, std::uint64_t generation, TickerHooks hooks,
                                       std::shared_ptr<WakeChannel> wake, asio::any_io_executor workers,
                                       LiveTicker live);

}  // namespace

void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, JobAccess access) {
  start_queue_ticker(runtime, queue, session, std::move(access), TickerHooks::defaults(runtime.blocking_pool()));
}

void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, JobAccess access, TickerHooks hooks) {
  std::uint64_t generation;
  const asio::any_io_executor strand = asio::make_strand(runtime.executor());
  auto wake = std::make_shared<WakeChannel>(strand, 1);
  {
    std::lock_guard lock(queue->ticker_mutex);
    if (queue->ticker_running.exchange(true)) return;
    generation = ++queue->ticker_generation;
    queue->ticker_wake = [wake] { wake->try_send(asio::error_code{}, true); };
    ++queue->live_tickers;
  }
  spawn_detached(strand, run_queue_ticker(queue, session, std::move(access), generation, std::move(hooks), wake,
                                          runtime.executor(), LiveTicker(queue)));
}

void stop_queue_ticker(TransferQueue& queue) {
  {
    std::lock_guard lock(queue.ticker_mutex);
    queue.ticker_running.store(false);
  }
  wake_queue_ticker(queue);
}

asio::awaitable<void> end_queue_ticker(std::shared_ptr<TransferQueue> queue) {
  using EndSignal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  auto ended = std::make_shared<EndSignal>(co_await asio::this_coro::executor, 1);
  bool must_wait = false;
  {
    std::lock_guard lock(queue->ticker_mutex);
    queue->ticker_running.store(false);
    if (queue->live_tickers > 0) {
      must_wait = true;
      queue->on_tickers_ended.push_back([ended] { ended->try_send(asio::error_code{}, true); });
    }
  }
  if (!must_wait) co_return;
  wake_queue_ticker(*queue);
  co_await ended->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
}

namespace {

asio::awaitable<void> run_queue_ticker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                       JobAccess access, std::uint64_t generation, TickerHooks hooks,
                                       std::shared_ptr<WakeChannel> wake, asio::any_io_executor workers, LiveTicker) {
  while (ticker_should_run(*queue, generation)) {
    const std::optional<std::uint64_t> started =
        queue->with_contents([&](QueueState& s) { return start_next_job(s, access, MonotonicClock::now()); });
    if (started) {
      // Each worker on a strand of its own too: the transfer loops overlap their waits with
      // awaitable operators.
      spawn_detached(asio::make_strand(workers), run_job_worker(queue, session, *started, hooks));
    } else {
      co_await idle_sleep(*wake, hooks.idle_sleep_time);
    }
    switch_keep_awake(*queue, hooks);
  }
  switch_off_if_idle(*queue, hooks);
}

}  // namespace

asio::awaitable<void> run_job_worker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                     std::uint64_t id, TickerHooks hooks) {
  try {
    co_await hooks.run_job(queue, session, id);
  } catch (const std::exception& e) {
    // A fault the run could not report itself: its job must not stay running with no worker
    // behind it, and the worker must still give its place back.
    fail_job_left_running(*queue, id, e.what());
  }
  // The session goes first: once the last worker has given its place back, the program's end
  // may close every connection, and nothing of this worker should still hold one.
  session.reset();
  queue->release_worker(id);
  wake_queue_ticker(*queue);
  switch_off_if_idle(*queue, hooks);
}

}  // namespace zantra
