// Remote folders on the main SFTP session: a folder's listing in display order, and making
// sure one folder exists. Both fail only with RemoteIo {the path as passed, the SFTP text}.
// A path with a NUL byte is refused before it is sent: the server's C calls would cut it
// short and name another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"
#include "core/sftp/sftp_packet.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

struct RemoteEntry {
  std::string name;
  bool is_dir = false;       // permissions present with bit 0o040000 set (that bit only)
  std::uint64_t size = 0;    // 0 when the server sent none
  std::optional<UtcInstant> modified;
};

// The entry for one listed name; nullopt for "." and "..".
std::optional<RemoteEntry> to_remote_entry(const sftp::NameEntry& entry);
// Folders first, then by name as raw bytes; stable.
void sort_remote_entries(std::vector<RemoteEntry>& entries);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string format_remote_time(const UtcInstant& instant);

// Far beyond any real folder; a server that never ends its listing is cut here.
inline constexpr std::size_t kMaxRemoteFolderEntries = 1'000'000;

// The folder's entries in display order; an empty folder gives an empty list.
asio::awaitable<CoreResult<std::vector<RemoteEntry>>> read_remote_dir(const SftpSession& session, std::string path);

// STAT the path; when that fails for any reason, MKDIR it (only its last level). An
// existing entry of any kind counts as success.
asio::awaitable<CoreResult<void>> ensure_remote_dir(const SftpSession& session, std::string path);

}  // namespace zantra
