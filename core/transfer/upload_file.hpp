// Sending one local file to the server, from a resume offset on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"
#include "core/transfer/job_control.hpp"
#include "core/transfer/transfer_outcome.hpp"

namespace zantra {

class SftpSession;

// Reads the local file from its first byte in pieces of TRANSFER_CHUNK_SIZE and hashes all of
// it; sends what lies past `offset` (the target's bytes before it stay), reporting progress
// once per piece sent, and looks at `control` before each piece. The remote file is opened
// with WRITE|CREAT|TRUNC at offset 0 and with WRITE alone past it. Completed only once the
// server has confirmed every write and the remote file holds exactly the local file's bytes
// in length. Failures: LocalIo on the local path, RemoteIo on the remote path.
asio::awaitable<CoreResult<TransferOutcome>> upload_file(const SftpSession& sftp, std::filesystem::path local_path,
                                                         std::string remote_path, std::uint64_t offset,
                                                         SharedJobControl control, ProgressCallback progress);

}  // namespace zantra
