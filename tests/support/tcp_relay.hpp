// A TCP relay on 127.0.0.1 that tests put between the client and sshd to play a bad network:
// once armed, it either cuts its connections (both sides) or freezes them, after a given
// number of bytes has passed in one direction; and it can make the link slow.
//
// A freeze is a network that drops while the server stays up: the connections carried at that
// moment pass no byte either way, while connections made later pass as usual. A thaw brings the
// network back: a frozen connection passes again what it held, unless its client has reset it
// meanwhile. Then what the relay held for it was still on the dead network, lost with it, and
// the connection ends without passing anything more: a client's kernel sends nothing of a
// connection it has reset.
//
// A rate limit is a slow link that stays alive: one direction carries at most so many bytes a
// second, all connections together, in small reads spaced out in time; the other direction of
// the same connection flows meanwhile. The limit can be set and lifted while connections run.
//
// The relay notes how each connection's client ended it, as the relay first saw it: a FIN (a
// read of 0 bytes) or a reset. The relay ends its own sides with a FIN, after reading what they
// still send: a reset it notes is the client's doing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
  // How a client ended its connection: a FIN after its last byte, or a reset.
  enum class ClientEnd { Fin, Reset };

  explicit TcpRelay(std::uint16_t target_port) : target_port_(target_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The accepted connections take these on. A network's segments, not loopback's 64 KiB ones,
    // and little room for what the relay has not read yet: the client's kernel then sees its
    // bytes acknowledged as they pass the link, in small steps, as over a real slow link,
    // instead of in rare big ones.
    const int segment = kSegment;
    const int room = kClientRoom;
    if (::setsockopt(listen_fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment) != 0 ||
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0) {
      throw std::runtime_error("relay: cannot shape the link");
    }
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

  // From now on at most `bytes_per_second` pass towards `direction`, over all connections
  // together; 0 lifts the limit.
  void limit_rate(Direction direction, std::uint64_t bytes_per_second) {
    std::lock_guard lock(mutex_);
    link_[index(direction)].rate = bytes_per_second;
  }

  // Bytes passed towards `direction` so far, all connections together.
  std::uint64_t passed(Direction direction) const {
    std::lock_guard lock(mutex_);
    return link_[index(direction)].passed;
  }

  // How the clients have ended their connections so far, in the order the relay saw it. A
  // connection ended by the relay's own end, or whose client neither closed nor reset it
  // within the relay's patience, has no entry.
  std::vector<ClientEnd> client_ends() const {
    std::lock_guard lock(mutex_);
    return client_ends_;
  }

 private:
  enum class Trigger { Cut, Freeze };

  // The most read at once towards a limited direction: little, so the bytes come spread out,
  // several times a second.
  static constexpr std::size_t kPacedRead = 16 * 1024;
  static constexpr std::uint64_t kPacedReadsPerSecond = 8;
  // The segment size of a network, and how much a client may send ahead of what the relay has
  // read (the kernel doubles it for its bookkeeping).
  static constexpr int kSegment = 1400;
  static constexpr int kClientRoom = 4 * 1024;
  static constexpr int kFrozenRoom = 4 * 1024 * 1024;

  // One direction of the link, all connections together.
  struct Link {
    std::uint64_t rate = 0;                           // bytes a second; 0: no limit
    std::chrono::steady_clock::time_point free_at{};  // until then the bytes read last are passing
    std::uint64_t passed = 0;
  };

  struct Connection {
    int client = -1;
    int server = -1;
    // Guarded by the relay's mutex.
    bool frozen = false;
    bool client_end_seen = false;
    // Read before the freeze and not passed yet: towards whom, and the bytes.
    int held_to = -1;
    std::string held;
  };

  static std::size_t index(Direction direction) { return direction == Direction::ToServer ? 0 : 1; }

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

  // How long bytes towards `direction` wait for the link before they may be read; zero when
  // they may be read now.
  std::chrono::milliseconds link_wait(Direction direction) const {
    std::lock_guard lock(mutex_);
    const Link& link = link_[index(direction)];
    const auto now = std::chrono::steady_clock::now();
    if (link.rate == 0 || link.free_at <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(link.free_at - now);
  }
  // The most that may be read at once towards `direction`.
  std::size_t read_size(Direction direction, std::size_t buffer_size) const {
    std::lock_guard lock(mutex_);
    const std::uint64_t rate = link_[index(direction)].rate;
    if (rate == 0) return buffer_size;
    const auto paced = std::clamp<std::uint64_t>(rate / kPacedReadsPerSecond, kSegment, kPacedRead);
    return std::min<std::size_t>(paced, buffer_size);
  }
  // `n` bytes read towards `direction` take the link for as long as the rate asks.
  void take_link(Direction direction, std::size_t n) {
    std::lock_guard lock(mutex_);
    Link& link = link_[index(direction)];
    link.passed += n;
    if (link.rate == 0) return;
    const auto passing = std::chrono::duration<double>(static_cast<double>(n) / static_cast<double>(link.rate));
    link.free_at = std::max(link.free_at, std::chrono::steady_clock::now()) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(passing);
  }

  // Notes how the client ended `c` when a read from it gave `n` with `error`: the first end
  // seen only.
  void note_client_read(Connection& c, ssize_t n, int error) {
    if (n > 0 || (n < 0 && error != ECONNRESET)) return;
    std::lock_guard lock(mutex_);
    note_client_end(c, n == 0 ? ClientEnd::Fin : ClientEnd::Reset);
  }
  // The caller holds the mutex.
  void note_client_end(Connection& c, ClientEnd end) {
    if (std::exchange(c.client_end_seen, true)) return;
    client_ends_.push_back(end);
  }

  void freeze_all() {
    std::lock_guard lock(mutex_);
    froze_ = true;
    for (const auto& connection : connections_) {
      connection->frozen = true;
      // What the client has on its way vanishes into the dropped network at once: given room,
      // the relay's kernel takes it all now, instead of a trickle over seconds as it frees space
      // in a buffer kept small for the slow link.
      const int room = kFrozenRoom;
      ::setsockopt(connection->client, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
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
    if (::getsockopt(c.client, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) return true;
    if (error == ECONNRESET) note_client_end(c, ClientEnd::Reset);  // read once: the socket forgets it
    return false;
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
  // send_all towards `to`, one side of `c`. A send that finds the client reset is where the
  // relay sees that reset first: the socket forgets it once reported, and a read then gives 0.
  bool pass_on(Connection& c, int to, const char* data, std::size_t n) {
    if (send_all(to, data, n)) return true;
    if (to == c.client && errno == ECONNRESET) {
      std::lock_guard lock(mutex_);
      note_client_end(c, ClientEnd::Reset);
    }
    return false;
  }

  void pump(Connection& c) {
    std::vector<char> buffer(256 * 1024);
    bool open = true;
    while (open) {
      if (!wait_while_frozen(c)) break;
      if (!c.held.empty()) {
        open = pass_on(c, c.held_to, c.held.data(), c.held.size());
        c.held.clear();
        continue;
      }
      // A side whose bytes wait for a slow link is not read until the link is free; the
      // other side flows meanwhile.
      pollfd fds[3] = {{c.client, POLLIN, 0}, {c.server, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      int timeout = -1;
      for (int side = 0; side < 2; ++side) {
        const auto wait = link_wait(side == 0 ? Direction::ToServer : Direction::ToClient);
        if (wait.count() == 0) continue;
        fds[side].fd = -1;
        const int wait_ms = static_cast<int>(wait.count());
        timeout = timeout < 0 ? wait_ms : std::min(timeout, wait_ms);
      }
      if (::poll(fds, 3, timeout) < 0) continue;
      if (fds[2].revents) break;
      for (int side = 0; side < 2 && open; ++side) {
        if (!fds[side].revents) continue;
        {
          std::lock_guard lock(mutex_);
          if (c.frozen) break;  // frozen by another connection's bytes: read nothing more
        }
        const int from = side == 0 ? c.client : c.server;
        const int to = side == 0 ? c.server : c.client;
        const Direction direction = side == 0 ? Direction::ToServer : Direction::ToClient;
        const ssize_t n = ::recv(from, buffer.data(), read_size(direction, buffer.size()), 0);
        if (side == 0) note_client_read(c, n, errno);
        if (n <= 0) {
          open = false;
          break;
        }
        take_link(direction, static_cast<std::size_t>(n));
        const auto [pass, trigger] = allowance(direction, static_cast<std::size_t>(n));
        if (!pass_on(c, to, buffer.data(), pass)) {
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
    end_gracefully(c);
    std::lock_guard lock(mutex_);
    connections_.remove_if([&](const std::shared_ptr<Connection>& carried) { return carried.get() == &c; });
  }

  // Ends both sides with a FIN after the bytes that passed, then reads and drops what they
  // still send until they close. A close with unread bytes would reset the connection
  // instead, and a reset makes the peer drop what it had received but not yet read: how much
  // of a transfer lands before the cut would then hang on thread timing. The client's own end
  // is noted here when the pump ended for another reason.
  void end_gracefully(Connection& c) {
    ::shutdown(c.client, SHUT_WR);
    ::shutdown(c.server, SHUT_WR);
    std::vector<char> dropped(64 * 1024);
    bool open[2] = {true, true};
    const int fds_of[2] = {c.client, c.server};
    while (open[0] || open[1]) {
      pollfd fds[3] = {{open[0] ? c.client : -1, POLLIN, 0}, {open[1] ? c.server : -1, POLLIN, 0},
                       {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 3, 10'000) <= 0) break;  // a peer that neither reads nor closes
      if (fds[2].revents) break;
      for (int side = 0; side < 2; ++side) {
        if (!open[side] || !fds[side].revents) continue;
        const ssize_t n = ::recv(fds_of[side], dropped.data(), dropped.size(), 0);
        if (side == 0) note_client_read(c, n, errno);
        if (n <= 0) open[side] = false;
      }
    }
    ::close(c.client);
    ::close(c.server);
  }

  std::uint16_t target_port_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::thread accept_thread_;
  mutable std::mutex mutex_;  // guards the fields below and each connection's guarded ones
  std::condition_variable thawed_;
  bool stopping_ = false;
  bool froze_ = false;
  std::vector<std::thread> pumps_;
  std::list<std::shared_ptr<Connection>> connections_;
  std::optional<Trigger> trigger_;
  Direction direction_ = Direction::ToServer;
  std::uint64_t remaining_ = 0;
  Link link_[2];  // ToServer, ToClient
  std::vector<ClientEnd> client_ends_;
};

}  // namespace zantra::testing
