#include "app/queue/attempt_watch.hpp"

#include "core/runtime/runtime.hpp"
#include "core/runtime/wait_until.hpp"

namespace zantra {

struct AttemptWatch::State {
  SharedJobControl control;
  std::chrono::milliseconds grace;
  StopSignal over;    // the attempt has ended
  StopSignal lapsed;  // the grace has passed with the request still standing
};

namespace {

asio::awaitable<void> watch(std::shared_ptr<AttemptWatch::State> s) {
  const auto over = [&] { return s->over.raised(); };
  const auto over_or_asked = [&] { return s->over.raised() || s->control->asks_to_stop(); };
  for (;;) {
    auto until_asked = wait_until(over_or_asked, std::nullopt, {&s->over, s->control.get()});
    co_await std::move(until_asked);
    if (s->over.raised()) co_return;
    auto grace = wait_until(over, s->grace, {&s->over});
    if (co_await std::move(grace)) co_return;
    // A request taken back within the grace ("retomar" at once) leaves the attempt alone.
    if (s->control->asks_to_stop()) {
      s->lapsed.raise();
      co_return;
    }
  }
}

}  // namespace

AttemptWatch::AttemptWatch(const asio::any_io_executor& executor, SharedJobControl control,
                           std::chrono::milliseconds grace)
    : state_(std::make_shared<State>()) {
  state_->control = std::move(control);
  state_->grace = grace;
  spawn_detached(executor, watch(state_));
}

AttemptWatch::~AttemptWatch() { state_->over.raise(); }

const StopSignal& AttemptWatch::lapsed() const { return state_->lapsed; }

}  // namespace zantra
