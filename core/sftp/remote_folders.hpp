// Remote folders on the main SFTP session.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"
#include "core/sftp/sftp_session.hpp"

namespace zantra {

// STAT the path; when that fails, MKDIR it. Only the last component is made.
asio::awaitable<CoreResult<void>> ensure_remote_dir(const SftpSession& sftp, std::string path);

}  // namespace zantra
