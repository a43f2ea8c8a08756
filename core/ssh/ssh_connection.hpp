// SshConnection: the handle of one SSH connection, shared (std::shared_ptr) by the server
// session and every SFTP session opened on it. The connection itself is run by its I/O
// thread (detail/connection_driver.hpp; the SSH library's types stay within detail/);
// close() or the last holder's release ends it and joins that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/access/opened_access.hpp"
#include "core/ssh/detail/connection_results.hpp"
#include "core/ssh/link_progress.hpp"
#include "core/ssh/ssh_settings.hpp"
#include "core/ssh/stream_end.hpp"

namespace zantra {

// The name every connection's I/O thread carries (seen in the process's thread list).
inline constexpr char kConnectionThreadName[] = "zantra-ssh";

namespace detail {
class ConnectionDriver;  // detail/connection_driver.hpp
}  // namespace detail

class SshConnection {
 public:
  // Takes ownership of a connected TCP socket.
  SshConnection(int socket_fd, const SshSettings& settings);
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Version and key exchange, then the host-key decision. When the awaiting task is
  // cancelled the attempt is abandoned and completes with an error.
  asio::awaitable<detail::HandshakeResult> handshake(std::string host, std::string user,
                                                           detail::HostKeyCheck check);
  // The single public-key login with the private key, its certificate attached. A key the
  // SSH library refuses fails as a request that did not reach the server.
  asio::awaitable<detail::LoginResult> login(const Ed25519PrivateKey& key, const UserCertificate& certificate);
  // A new session channel with the named subsystem started on it; `first_bytes` are sent
  // right behind the subsystem request (what arrives before a reader is attached is kept).
  // A channel nobody takes over from the result is closed when the result is dropped.
  asio::awaitable<detail::ChannelResult> open_channel(std::string subsystem, std::string first_bytes = {});

  // Ends the connection now, whoever still uses it, and waits until its thread has ended:
  // every wait on it completes with an error, and later requests fail at once. The server gets
  // the SSH disconnect; the TCP stream then ends as `end` says (an orderly end waits
  // SshSettings::close_acknowledge_limit at most). Never from the connection's own thread.
  // The last holder's release ends it the orderly way too.
  void close(StreamEnd end = StreamEnd::Orderly);
  // Asks the connection's thread to end it as close() does, without waiting; close() then
  // waits. The program's end asks every connection first, so that they end side by side.
  void begin_close(StreamEnd end = StreamEnd::Orderly);

  // Asks the server for an answer now, so that a live server is heard from even when nothing
  // else is under way, and gives what the link had carried just before the asking; none once
  // the connection has ended. A keepalive still unanswered asks the same, and nothing more is
  // sent.
  asio::awaitable<std::optional<LinkProgress>> ask_for_answer();
  // What the link has carried so far; none once the connection has ended.
  asio::awaitable<std::optional<LinkProgress>> link_progress();

  const std::shared_ptr<detail::ConnectionDriver>& driver() const { return driver_; }

 private:
  std::shared_ptr<detail::ConnectionDriver> driver_;
};

}  // namespace zantra
