#include "core/ssh/live_connections.hpp"

#include <algorithm>

#include "core/ssh/ssh_connection.hpp"

namespace zantra {

void LiveConnections::add(const std::shared_ptr<SshConnection>& connection) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      std::erase_if(connections_, [](const std::weak_ptr<SshConnection>& c) { return c.expired(); });
      connections_.push_back(connection);
      return;
    }
  }
  connection->close();
}

void LiveConnections::close_all() {
  std::vector<std::weak_ptr<SshConnection>> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.swap(connections_);
  }
  // Closed outside the lock: a close joins a thread, and a connect may be adding meanwhile.
  for (const std::weak_ptr<SshConnection>& weak : all) {
    if (std::shared_ptr<SshConnection> connection = weak.lock()) connection->close();
  }
}

}  // namespace zantra
