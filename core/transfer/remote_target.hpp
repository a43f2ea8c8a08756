// What already stands at an upload's remote target.
#pragma once

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "core/transfer/target_state.hpp"

namespace zantra {

class SftpSession;

// STAT of the path (symbolic links followed); never fails: an error, or an answer without a
// size, gives Absent.
asio::awaitable<TargetState> check_remote_target(const SftpSession& sftp, std::string path, std::uint64_t expected);

}  // namespace zantra
