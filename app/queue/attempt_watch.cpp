#include "app/queue/attempt_watch.hpp"

#include "core/runtime/runtime.hpp"
#include "core/runtime/wait_until.hpp"
#include "core/ssh/server_silence.hpp"

namespace zantra {

struct AttemptWatch::State {
  SharedJobControl control;
  std::weak_ptr<SshConnection> connection;
  std::chrono::milliseconds grace;
  StopSignal over;    // the attempt has ended
  StopSignal lapsed;  // the request has stood through a grace of silence
};

namespace {

asio::awaitable<void> watch(std::shared_ptr<AttemptWatch::State> s) {
  const auto over_or_asked = [&] { return s->over.raised() || s->control->asks_to_stop(); };
  const auto over_or_taken_back = [&] { return s->over.raised() || !s->control->asks_to_stop(); };
  for (;;) {
    auto until_asked = wait_until(over_or_asked, std::nullopt, {&s->over, s->control.get()});
    co_await std::move(until_asked);
    if (s->over.raised()) co_return;
    // While the server is heard from, or the link still delivers, the attempt ends by itself
    // once it is answered. A request taken back meanwhile ("retomar" at once) leaves the attempt
    // alone, and the watch waits for the next one.
    auto listening = listen_to_server(s->connection, s->grace, over_or_taken_back, {&s->over, s->control.get()});
    const Hearing heard = co_await std::move(listening);
    if (s->over.raised()) co_return;
    if (heard == Hearing::Silent && s->control->asks_to_stop()) {
      s->lapsed.raise();
      co_return;
    }
  }
}

}  // namespace

AttemptWatch::AttemptWatch(const asio::any_io_executor& executor, SharedJobControl control,
                           std::weak_ptr<SshConnection> connection, std::chrono::milliseconds grace)
    : state_(std::make_shared<State>()) {
  state_->control = std::move(control);
  state_->connection = std::move(connection);
  state_->grace = grace;
  spawn_detached(executor, watch(state_));
}

AttemptWatch::~AttemptWatch() { state_->over.raise(); }

const StopSignal& AttemptWatch::lapsed() const { return state_->lapsed; }

}  // namespace zantra
