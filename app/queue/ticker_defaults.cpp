// The ticker's default hooks: the transfer engine and the keep-awake helper.
#include "app/local/keep_awake.hpp"
#include "app/queue/queue_ticker.hpp"
#include "app/queue/transfer_engine.hpp"

namespace zantra {

TickerHooks TickerHooks::defaults(asio::thread_pool& blocking) {
  TickerHooks hooks;
  hooks.run_job = [&blocking](std::shared_ptr<TransferQueue> queue, std::shared_ptr<ServerSession> session,
                              std::uint64_t id) {
    return zantra::run_job(blocking, std::move(queue), std::move(session), id);
  };
  hooks.set_keep_awake = [](bool on) { zantra::set_keep_awake(on); };
  return hooks;
}

}  // namespace zantra
