#include "core/runtime/stop_signal.hpp"

#include <memory>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/own_strand.hpp"

namespace zantra {

StopSignal::Registration::Registration(Registration&& other) noexcept
    : signal_(std::exchange(other.signal_, nullptr)), waker_(other.waker_) {}

StopSignal::Registration& StopSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    signal_ = std::exchange(other.signal_, nullptr);
    waker_ = other.waker_;
  }
  return *this;
}

void StopSignal::Registration::reset() {
  if (signal_ == nullptr) return;
  std::lock_guard lock(signal_->mutex_);
  signal_->wakers_.erase(waker_);
  signal_ = nullptr;
}

void StopSignal::raise() {
  std::lock_guard lock(mutex_);
  if (raised_.exchange(true, std::memory_order_acq_rel)) return;
  // Called under the lock: a registration dropped meanwhile waits until its waker is done.
  for (const Waker& wake : wakers_) wake();
}

StopSignal::Registration StopSignal::on_raise(Waker wake) const {
  {
    std::lock_guard lock(mutex_);
    if (!raised()) {
      wakers_.push_back(std::move(wake));
      return Registration(this, std::prev(wakers_.end()));
    }
  }
  wake();
  return {};
}

std::size_t StopSignal::registered_wakers() const {
  std::lock_guard lock(mutex_);
  return wakers_.size();
}

namespace {

asio::awaitable<bool> sleep_on_strand(const StopSignal& stop, std::chrono::steady_clock::duration duration) {
  const auto strand = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(strand, duration);
  // The waker only posts the cancel to this strand, so the timer is touched here alone; the
  // posted cancel finds nothing once the sleep is over and its timer gone.
  const StopSignal::Registration registration =
      stop.on_raise([strand, weak = std::weak_ptr<asio::steady_timer>(timer)] {
        asio::post(strand, [weak] {
          if (auto alive = weak.lock()) alive->cancel();
        });
      });
  (void)co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return stop.raised();
}

}  // namespace

asio::awaitable<bool> sleep_unless_stopped(const StopSignal& stop, std::chrono::steady_clock::duration duration) {
  if (stop.raised()) co_return true;
  auto sleep = sleep_on_strand(stop, duration);
  co_return co_await on_own_strand(std::move(sleep));
}

}  // namespace zantra
