// Pipelined writing of one remote file: each write() queues its bytes as WRITE requests of
// at most the session's write size and returns as soon as no more than `max_in_flight`
// bytes are unacknowledged; flush() waits for every status. A refused WRITE is reported by
// the next write() or by flush(), whichever comes first, as the first refusal.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <asio/awaitable.hpp>

#include "core/sftp/sftp_session.hpp"

namespace zantra {

inline constexpr std::size_t kDefaultWriteWindow = 1 << 20;

class SftpFileWriter {
 public:
  SftpFileWriter(const SftpFile& file, std::uint64_t offset, std::size_t max_in_flight = kDefaultWriteWindow);
  SftpFileWriter(const SftpFileWriter&) = delete;
  SftpFileWriter& operator=(const SftpFileWriter&) = delete;

  // Queues all of `data` at the current offset and moves the offset past it. The bytes are
  // copied before this returns; the caller may reuse its buffer.
  asio::awaitable<SftpResult<void>> write(std::span<const unsigned char> data);
  // Waits until every queued write is answered; the first failure, if any.
  asio::awaitable<SftpResult<void>> flush();
  std::uint64_t offset() const { return offset_; }

  struct State;  // on the connection's I/O thread

 private:
  SftpSession session_;
  std::string handle_;
  std::uint64_t offset_;
  std::shared_ptr<State> state_;
};

}  // namespace zantra
