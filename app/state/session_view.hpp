// The session in the connection slot, reachable without waiting for the slot's lock: a
// listing the server never answers holds that lock, and disconnect and the program's end
// must still reach the session to close its main SFTP channel. Written by whoever writes the
// slot, while holding its lock; held weakly, so it keeps no session alive.
#pragma once

#include <memory>
#include <mutex>

namespace zantra {

class ServerSession;

class SessionView {
 public:
  void show(const std::shared_ptr<ServerSession>& session) {
    std::lock_guard lock(mutex_);
    session_ = session;
  }
  std::shared_ptr<ServerSession> get() const {
    std::lock_guard lock(mutex_);
    return session_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<ServerSession> session_;
};

}  // namespace zantra
