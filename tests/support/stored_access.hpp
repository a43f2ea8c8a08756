// Puts an access straight into the application's access slot, as open_access does once the
// file is verified, with the queue told which access is open (so its jobs may start).
#pragma once

#include <memory>

#include "app/queue/job_access.hpp"
#include "app/state/app_state.hpp"
#include "core/access/opened_access.hpp"
#include "support/sshd_fixture.hpp"

namespace zantra::testing {

inline void store_opened_access(const std::shared_ptr<AppState>& state, std::shared_ptr<OpenedAccess> access) {
  run_task([](std::shared_ptr<AppState> s, std::shared_ptr<OpenedAccess> a) -> asio::awaitable<int> {
    auto slot = co_await s->access.lock();
    open_queue_access(*s->transfers, job_access_of(*a), a->direction);
    *slot = std::move(a);
    co_return 0;
  }(state, std::move(access)));
}

}  // namespace zantra::testing
