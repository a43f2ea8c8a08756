// Pipelined reading of one remote file from an offset: READ requests of the session's read
// size are kept in flight ahead of what the task has taken (read-ahead, doubled up to 8 MiB
// whenever a read finds nothing ready), short reads are asked again for their remainder, and
// the replies are handed out in file order. The
// channel's receive window is grown to match, so the read-ahead is not capped by the SSH
// library's default window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <asio/awaitable.hpp>

#include "core/sftp/sftp_session.hpp"

namespace zantra {

inline constexpr std::size_t kDefaultReadAhead = 2 << 20;

class SftpFileReader {
 public:
  // Starts reading ahead at once. With `expected_end` (where the file is thought to end), one
  // request ends exactly there.
  SftpFileReader(const SftpFile& file, std::uint64_t offset, std::size_t read_ahead = kDefaultReadAhead,
                 std::optional<std::uint64_t> expected_end = std::nullopt);
  // Requests still in flight are dropped as their replies arrive.
  ~SftpFileReader();
  SftpFileReader(const SftpFileReader&) = delete;
  SftpFileReader& operator=(const SftpFileReader&) = delete;

  // Fills `out` with the next bytes of the file; fewer only at the end of the file (0 once
  // the end is reached).
  asio::awaitable<SftpResult<std::size_t>> read(std::span<unsigned char> out);

  struct State;  // on the connection's I/O thread

 private:
  SftpSession session_;
  std::shared_ptr<State> state_;
};

}  // namespace zantra
