// A TCP relay on 127.0.0.1 that tests put between the client and sshd to play a bad network:
// once armed, it either cuts its connections (both sides) or freezes them, after a given
// number of bytes has passed in one direction.
//
// A freeze is a network that drops while the server stays up: the connections carried at that
// moment pass no byte either way, while connections made later pass as usual. A thaw brings the
// network back: a frozen connection passes again what it held, unless its client has reset it
// meanwhile. Then what the relay held for it was still on the dead network, lost with it, and
// the connection ends without passing anything more: a client's kernel sends nothing of a
// connection it has reset.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zantra::testing {

class TcpRelay {
 public:
  enum class Direction { ToServer, ToClient };

  explicit TcpRelay(std::uint16_t target_port) : target_port_(target_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("relay: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("relay: pipe");
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~TcpRelay() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    thawed_.notify_all();
    (void)!::write(stop_pipe_[1], "x", 1);
    accept_thread_.join();
    std::vector<std::thread> pumps;
    {
      std::lock_guard lock(mutex_);
      pumps.swap(pumps_);
    }
    for (std::thread& t : pumps) t.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  std::uint16_t port() const { return port_; }

  // Cuts every connection once `bytes` more have passed towards `direction`.
  void arm_cut(Direction direction, std::uint64_t bytes) { arm(Trigger::Cut, direction, bytes); }
  // Whether an armed cut has happened.
  bool cut_done() const { return cut_.load(); }

  // Freezes every connection carried at that moment once `bytes` more have passed towards
  // `direction`.
  void arm_freeze(Direction direction, std::uint64_t bytes) { arm(Trigger::Freeze, direction, bytes); }
  // Whether an armed freeze has happened.
  bool frozen() const {
    std::lock_guard lock(mutex_);
    return froze_;
  }
  // The network comes back for every frozen connection.
  void thaw() {
    {
      std::lock_guard lock(mutex_);
      for (const auto& connection : connections_) connection->frozen = false;
    }
    thawed_.notify_all();
  }
  // Connections being carried now, frozen ones included.
  std::size_t carried() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  enum class Trigger { Cut, Freeze };

  struct Connection {
    int client = -1;
    int server = -1;
    bool frozen = false;  // guarded by the relay's mutex
    // Read before the freeze and not passed yet: towards whom, and the bytes.
    int held_to = -1;
    std::string held;
  };

  void arm(Trigger trigger, Direction direction, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    trigger_ = trigger;
    direction_ = direction;
    remaining_ = bytes;
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = connect_target();
      if (server < 0) {
        ::close(client);
        continue;
      }
      auto connection = std::make_shared<Connection>();
      connection->client = client;
      connection->server = server;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        ::close(server);
        return;
      }
      connections_.push_back(connection);
      pumps_.emplace_back([this, connection] { pump(*connection); });
    }
  }

  int connect_target() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target_port_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // How many of `n` bytes towards `direction` pass, and the armed trigger when these bytes go
  // past it (all of them pass when nothing is armed).
  std::pair<std::size_t, std::optional<Trigger>> allowance(Direction direction, std::size_t n) {
    std::lock_guard lock(mutex_);
    if (!trigger_ || direction != direction_) return {n, std::nullopt};
    if (remaining_ >= n) {
      remaining_ -= n;
      return {n, std::nullopt};
    }
    const auto pass = static_cast<std::size_t>(std::exchange(remaining_, 0));
    return {pass, std::exchange(trigger_, std::nullopt)};
  }

  void freeze_all() {
    std::lock_guard lock(mutex_);
    froze_ = true;
    for (const auto& connection : connections_) connection->frozen = true;
  }

  // Waits while the connection is frozen; false when the relay stops or the client has reset
  // the connection meanwhile.
  bool wait_while_frozen(Connection& c) {
    std::unique_lock lock(mutex_);
    if (!c.frozen) return !stopping_;
    thawed_.wait(lock, [&] { return !c.frozen || stopping_; });
    if (stopping_) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(c.client, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0;
  }

  static bool send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  void pump(Connection& c) {
    std::vector<char> buffer(256 * 1024);
    bool open = true;
    while (open) {
      if (!wait_while_frozen(c)) break;
      if (!c.held.empty()) {
        open = send_all(c.held_to, c.held.data(), c.held.size());
        c.held.clear();
        continue;
      }
      pollfd fds[3] = {{c.client, POLLIN, 0}, {c.server, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) break;
      for (int side = 0; side < 2 && open; ++side) {
        if (!fds[side].revents) continue;
        {
          std::lock_guard lock(mutex_);
          if (c.frozen) break;  // frozen by another connection's bytes: read nothing more
        }
        const int from = side == 0 ? c.client : c.server;
        const int to = side == 0 ? c.server : c.client;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          open = false;
          break;
        }
        const Direction direction = side == 0 ? Direction::ToServer : Direction::ToClient;
        const auto [pass, trigger] = allowance(direction, static_cast<std::size_t>(n));
        if (!send_all(to, buffer.data(), pass)) {
          open = false;
          break;
        }
        if (trigger == Trigger::Cut) {
          cut_ = true;
          open = false;
        } else if (trigger == Trigger::Freeze) {
          c.held_to = to;
          c.held.assign(buffer.data() + pass, static_cast<std::size_t>(n) - pass);
          freeze_all();
          break;
        }
      }
    }
    end_gracefully(c.client, c.server);
    std::lock_guard lock(mutex_);
    connections_.remove_if([&](const std::shared_ptr<Connection>& carried) { return carried.get() == &c; });
  }

  // Ends both sides with a FIN after the bytes that passed, then reads and drops what they
  // still send until they close. A close with unread bytes would reset the connection
  // instead, and a reset makes the peer drop what it had received but not yet read: how much
  // of a transfer lands before the cut would then hang on thread timing.
  void end_gracefully(int client, int server) {
    ::shutdown(client, SHUT_WR);
    ::shutdown(server, SHUT_WR);
    std::vector<char> dropped(64 * 1024);
    bool open[2] = {true, true};
    const int fds_of[2] = {client, server};
    while (open[0] || open[1]) {
      pollfd fds[3] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0},
                       {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 3, 10'000) <= 0) break;  // a peer that neither reads nor closes
      if (fds[2].revents) break;
      for (int side = 0; side < 2; ++side) {
        if (open[side] && fds[side].revents && ::recv(fds_of[side], dropped.data(), dropped.size(), 0) <= 0) {
          open[side] = false;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  std::uint16_t target_port_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::thread accept_thread_;
  mutable std::mutex mutex_;  // guards the fields below, pumps_ and each connection's `frozen`
  std::condition_variable thawed_;
  bool stopping_ = false;
  bool froze_ = false;
  std::vector<std::thread> pumps_;
  std::list<std::shared_ptr<Connection>> connections_;
  std::optional<Trigger> trigger_;
  Direction direction_ = Direction::ToServer;
  std::uint64_t remaining_ = 0;
};

}  // namespace zantra::testing
