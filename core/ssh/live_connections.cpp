#include "core/ssh/live_connections.hpp"

#include <algorithm>

#include "core/ssh/ssh_connection.hpp"

namespace zantra {

std::shared_ptr<SshConnection> LiveConnections::open(const std::function<std::shared_ptr<SshConnection>()>& make) {
  // Made under the lock (it only starts a thread): a connection whose thread runs is always
  // on the list by the time close_all looks.
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  std::erase_if(connections_, [](const std::weak_ptr<SshConnection>& c) { return c.expired(); });
  std::shared_ptr<SshConnection> connection = make();
  connections_.push_back(connection);
  return connection;
}

void LiveConnections::close_all() {
  std::vector<std::weak_ptr<SshConnection>> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.swap(connections_);
  }
  // Closed outside the lock: a close joins a thread, and a connect may be adding meanwhile.
  // Every connection is asked first, so that their orderly ends run side by side.
  std::vector<std::shared_ptr<SshConnection>> alive;
  for (const std::weak_ptr<SshConnection>& weak : all) {
    if (std::shared_ptr<SshConnection> connection = weak.lock()) alive.push_back(std::move(connection));
  }
  for (const auto& connection : alive) connection->begin_close();
  for (const auto& connection : alive) connection->close();
}

}  // namespace zantra
