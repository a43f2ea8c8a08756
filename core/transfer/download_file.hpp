// Fetching one remote file to the local disk, from a resume offset on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/error/core_error.hpp"
#include "core/runtime/stop_signal.hpp"
#include "core/transfer/job_control.hpp"
#include "core/transfer/transfer_outcome.hpp"

namespace zantra {

class SftpSession;

// Creates the missing local folders, hashes the local file's first `offset` bytes, then reads
// the remote file from there to its end in pieces of TRANSFER_CHUNK_SIZE, hashing and writing
// each piece and reporting progress, looking at `control` before each piece. The local file is
// created when missing and emptied only at offset 0. When the local file holds fewer bytes
// than `offset`, the transfer starts after the bytes it does hold. A remote file shorter than
// `offset` is an error: the local bytes are then no prefix of it. Failures: LocalIo on the
// local path (the parent's for the folders), RemoteIo on the remote path. The local folders,
// file and hash are worked on `blocking`. `expected_size`, the size the remote file was listed
// with, only shapes the requests: the result is the file as the server holds it, whatever its
// size. The hashing looks at `stop` (when given) and `control` before each piece too: the
// download ends cancelled once `stop` is raised, and paused or cancelled as `control` asks,
// without another piece hashed.
asio::awaitable<CoreResult<TransferOutcome>> download_file(asio::thread_pool& blocking, const SftpSession& sftp,
                                                           std::string remote_path, std::filesystem::path local_path,
                                                           std::uint64_t offset, SharedJobControl control,
                                                           ProgressCallback progress,
                                                           std::optional<std::uint64_t> expected_size = std::nullopt,
                                                           const StopSignal* stop = nullptr);

}  // namespace zantra
