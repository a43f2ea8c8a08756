// The queue ticker starts waiting jobs within the parallelism limit, each in a worker task of
// its own, and switches keep-awake on while workers run. Its idle sleep is cut short when a
// worker ends or jobs become ready to start (wake_queue_ticker), so a freed place is refilled
// at once rather than on the next pass. One ticker is meant to run at a time: each start gets
// a new generation, and a ticker whose generation has been replaced ends at its next pass
// without touching the flag of the ticker that replaced it. The ticker and each worker run on
// a strand of their own: their waits overlap through awaitable operators, which are not safe
// on the run time's several threads otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "app/queue/transfer_queue.hpp"
#include "core/runtime/runtime.hpp"

namespace zantra {

class ServerSession;

// Named as in the product's documentation, hence upper case rather than kCamelCase.
inline constexpr std::chrono::milliseconds TICKER_IDLE_SLEEP{300};

// What the ticker calls out to; the defaults are the transfer engine and the keep-awake
// helper. Tests put their own in place.
struct TickerHooks {
  std::function<asio::awaitable<void>(std::shared_ptr<TransferQueue>, std::shared_ptr<ServerSession>, std::uint64_t)>
      run_job;
  std::function<void(bool)> set_keep_awake;
  // How long a pass that started nothing waits unless woken. Tests lengthen it, so that every
  // pass they see was caused by a start or a wake.
  std::chrono::steady_clock::duration idle_sleep_time = TICKER_IDLE_SLEEP;

  // The transfer engine working the local disk on `blocking`, and the keep-awake helper.
  static TickerHooks defaults(asio::thread_pool& blocking);
};

// Starts a ticker with this session unless one is meant to run already (that one keeps the
// session it was started with). `access` is the access the session was connected with: the
// ticker starts only that access's jobs, and none once another access has been opened.
// Without hooks: the defaults, on the run time's blocking pool.
void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, JobAccess access);
void start_queue_ticker(Runtime& runtime, const std::shared_ptr<TransferQueue>& queue,
                        const std::shared_ptr<ServerSession>& session, JobAccess access, TickerHooks hooks);

// Clears the running flag and cuts the idle sleep short: the ticker ends after the pass it
// is in. Running workers are not touched.
void stop_queue_ticker(TransferQueue& queue);

// Stops the ticker as stop_queue_ticker does and completes once no ticker runs any more:
// from then on no job is started with the session the ticker held.
asio::awaitable<void> end_queue_ticker(std::shared_ptr<TransferQueue> queue);

asio::awaitable<void> run_job_worker(std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                                     std::uint64_t id, TickerHooks hooks);

}  // namespace zantra
