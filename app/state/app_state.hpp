// AppState: the one piece of state every command shares, created at start-up and kept until
// the process ends. Lock order: `access` may be held while taking `connection`, never the
// other way round.
#pragma once

#include <memory>

#include "app/queue/transfer_queue.hpp"
#include "app/state/session_view.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/runtime.hpp"
#include "core/ssh/live_connections.hpp"
#include "core/ssh/ssh_settings.hpp"

namespace zantra {

struct OpenedAccess;   // core/access/opened_access.hpp
class ServerSession;   // core/session/server_session.hpp

struct AppState {
  explicit AppState(Runtime& runtime_in) : runtime(runtime_in) {}

  Runtime& runtime;  // where the asynchronous commands, the ticker and the workers run
  const std::shared_ptr<TransferQueue> transfers = std::make_shared<TransferQueue>();
  // The verified access file; empty (null) until open_access succeeds.
  AsyncLocked<std::shared_ptr<const OpenedAccess>> access;
  // The live server session; empty (null) until connect succeeds.
  AsyncLocked<std::shared_ptr<ServerSession>> connection;
  // What `connection` holds, for those who cannot wait for its lock.
  SessionView connection_view;
  // The settings of every connection connect makes; tests change its times.
  SshSettings ssh_settings;
  // Every connection connect has made, also those the slot no longer holds: the program's end
  // closes them all.
  LiveConnections live_connections;
};

}  // namespace zantra
