// A TCP proxy on 127.0.0.1 that the transfer tests put between the client and sshd to break
// a connection in the middle of a transfer: once armed, it cuts the connection (both sides)
// after a given number of bytes has passed in one direction.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zantra::testing {

class CuttingProxy {
 public:
  enum class Direction { ToServer, ToClient };

  explicit CuttingProxy(std::uint16_t target_port) : target_port_(target_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("proxy: pipe");
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~CuttingProxy() {
    stopping_ = true;
    (void)!::write(stop_pipe_[1], "x", 1);
    accept_thread_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& t : pumps_) t.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  std::uint16_t port() const { return port_; }

  // Cuts every connection once `bytes` more have passed towards `direction`.
  void arm_cut(Direction direction, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    direction_ = direction;
    remaining_ = bytes;
    armed_ = true;
  }
  // Whether an armed cut has happened.
  bool cut_done() const { return cut_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents || stopping_) return;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = connect_target();
      if (server < 0) {
        ::close(client);
        continue;
      }
      std::lock_guard lock(mutex_);
      pumps_.emplace_back([this, client, server] { pump(client, server); });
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

  // How many of `n` bytes towards `direction` may pass before the cut; all of them when
  // nothing is armed.
  std::size_t allowance(Direction direction, std::size_t n) {
    std::lock_guard lock(mutex_);
    if (!armed_ || direction != direction_) return n;
    if (remaining_ >= n) {
      remaining_ -= n;
      return n;
    }
    return static_cast<std::size_t>(std::exchange(remaining_, 0));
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

  void pump(int client, int server) {
    std::vector<char> buffer(256 * 1024);
    bool open = true;
    while (open && !stopping_) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) break;
      for (int side = 0; side < 2 && open; ++side) {
        if (!fds[side].revents) continue;
        const int from = side == 0 ? client : server;
        const int to = side == 0 ? server : client;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          open = false;
          break;
        }
        const Direction direction = side == 0 ? Direction::ToServer : Direction::ToClient;
        const std::size_t pass = allowance(direction, static_cast<std::size_t>(n));
        if (!send_all(to, buffer.data(), pass) || pass < static_cast<std::size_t>(n)) {
          if (pass < static_cast<std::size_t>(n)) cut_ = true;
          open = false;
        }
      }
    }
    end_gracefully(client, server);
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
    while ((open[0] || open[1]) && !stopping_) {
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
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cut_{false};
  std::thread accept_thread_;
  std::mutex mutex_;  // guards the fields below and pumps_
  std::vector<std::thread> pumps_;
  bool armed_ = false;
  Direction direction_ = Direction::ToServer;
  std::uint64_t remaining_ = 0;
};

}  // namespace zantra::testing
