// Sending one local file to the server, from a resume offset on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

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
// in length; a target whose length cannot match the file is a TargetMismatch. Failures:
// LocalIo on the local path, RemoteIo on the remote path.
//
// `refused_write`, when given, is set when the server refused a write: the ones after it
// may have succeeded, so past `offset` the target may hold a hole. (The server handles the
// writes to one file in order, so without a refusal the target's bytes are the file's.)
// The local file is read and hashed on `blocking`.
asio::awaitable<CoreResult<TransferOutcome>> upload_file(asio::thread_pool& blocking, const SftpSession& sftp,
                                                         std::filesystem::path local_path, std::string remote_path,
                                                         std::uint64_t offset, SharedJobControl control,
                                                         ProgressCallback progress, bool* refused_write = nullptr);

}  // namespace zantra
