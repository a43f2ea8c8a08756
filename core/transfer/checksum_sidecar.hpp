// The checksum file written next to every uploaded file: "<digest>  <name>\n", the line
// format of sha256sum, under the uploaded file's remote path followed by ".sha256".
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"

namespace zantra {

class SftpSession;

// The text after the last "/" of a remote path (all of it when there is none).
std::string_view remote_file_name(std::string_view remote_path);
std::string checksum_sidecar_path(std::string_view remote_path);
std::string checksum_sidecar_line(std::string_view digest_hex, std::string_view remote_path);

// Writes (or replaces) the sidecar of `remote_path`. Fails with RemoteIo on the sidecar's path.
asio::awaitable<CoreResult<void>> write_checksum_sidecar(const SftpSession& sftp, std::string remote_path,
                                                         std::string digest_hex);

}  // namespace zantra
