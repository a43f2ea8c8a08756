#include "core/runtime/wait_until.hpp"

#include <memory>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zantra {

namespace detail {

asio::awaitable<bool> wait_until_on_this_strand(WaitCondition done,
                                                std::optional<std::chrono::steady_clock::duration> limit,
                                                WakeSources sources) {
  const auto strand = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(strand);
  if (limit) {
    timer->expires_after(*limit);
  } else {
    timer->expires_at(std::chrono::steady_clock::time_point::max());
  }
  // A waker only posts the timer's cancel to this strand, so the timer is touched here alone;
  // a posted cancel finds nothing once the wait is over and its timer gone. A cancel that comes
  // while the task runs here lands on the next wait: the task looks once more and waits again.
  std::vector<WakerList::Registration> registrations;
  registrations.reserve(sources.size());
  for (const WakeSource* source : sources) {
    registrations.push_back(source->on_change([strand, weak = std::weak_ptr<asio::steady_timer>(timer)] {
      asio::post(strand, [weak] {
        if (auto alive = weak.lock()) alive->cancel();
      });
    }));
  }
  for (;;) {
    if (done()) co_return true;
    auto [error] = co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (!error) co_return done();  // the limit
    // Cancelled from outside (a race this wait lost): nothing more will wake it.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return done();
  }
}

}  // namespace detail

asio::awaitable<bool> wait_until(WaitCondition done, std::optional<std::chrono::steady_clock::duration> limit,
                                 WakeSources sources) {
  auto wait = detail::wait_until_on_this_strand(std::move(done), limit, std::move(sources));
  co_return co_await on_own_strand(std::move(wait));
}

}  // namespace zantra
