// ServerSession: one live, authenticated connection to the server, with the main SFTP
// session used for listings and folder creation. Shared by reference counting between the
// application's connection slot, the queue ticker and the job workers; never changed after
// it is made; the last holder's release closes the SFTP session and the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/access/opened_access.hpp"
#include "core/error/core_error.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/ssh/live_connections.hpp"
#include "core/ssh/ssh_connection.hpp"
#include "core/ssh/ssh_settings.hpp"

namespace zantra {

class ServerSession {
 public:
  ServerSession(std::shared_ptr<SshConnection> ssh_handle, SftpSession main_sftp, std::string start_folder)
      : ssh_handle_(std::move(ssh_handle)), main_sftp_(std::move(main_sftp)), start_folder_(std::move(start_folder)) {}

  // Job attempts open their own channels through it (open_sftp_channel).
  const std::shared_ptr<SshConnection>& ssh_handle() const { return ssh_handle_; }
  // Serves listings and folder creation for every caller, several at once.
  const SftpSession& main_sftp() const { return main_sftp_; }
  // The access's remote start folder.
  const std::string& start_folder() const { return start_folder_; }

 private:
  std::shared_ptr<SshConnection> ssh_handle_;
  SftpSession main_sftp_;
  std::string start_folder_;
};

// A job's own SFTP session (sftp's open_sftp_channel) on the session's connection, taking
// over the main SFTP session's limits. A failure is a ConnectionLost naming the Extra step
// that failed. The session closes its channel when its last copy is released.
asio::awaitable<CoreResult<SftpSession>> open_sftp_channel(const ServerSession& session);

// Connects to one endpoint of the access: TCP, key exchange with the host-key pin (all within
// settings.connect_timeout), the certificate login, then the main SFTP session. Names are
// resolved on `blocking`. Logs the "conectado" line once logged in; nothing else. With `live`,
// the connection is made through it (listed before its handshake), and once the program's end
// has closed `live` no connection is made.
asio::awaitable<CoreResult<ServerSession>> open_server_session(asio::thread_pool& blocking, const OpenedAccess& access,
                                                               std::string host, std::uint16_t port,
                                                               SshSettings settings = {},
                                                               LiveConnections* live = nullptr);

}  // namespace zantra
