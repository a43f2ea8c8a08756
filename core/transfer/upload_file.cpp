#include "core/transfer/upload_file.hpp"

#include <span>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/runtime/blocking.hpp"
#include "core/runtime/own_strand.hpp"
#include "core/sftp/sftp_file_writer.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/transfer/local_file.hpp"
#include "core/transfer/sha256_digest.hpp"

namespace zantra {

namespace {

// Writes kept unanswered per upload: the server's channel window (OpenSSH: 2 MiB) stays
// full at a distance, while the next piece is read and hashed.
constexpr std::size_t kUploadWriteWindow = 2 << 20;


asio::awaitable<CoreResult<TransferOutcome>> upload_file_on_strand(asio::thread_pool& pool, const SftpSession& sftp,
                                                         std::filesystem::path local_path,
                                                         std::string remote_path, std::uint64_t offset,
                                                         SharedJobControl control, ProgressCallback progress,
                                                         bool* refused_write) {
  using namespace asio::experimental::awaitable_operators;
  const auto local_error = [&](OsError error) {
    return fail(CoreError::local_io(local_path_text(local_path), os_error_text(error)));
  };
  const auto note_refusal = [&](const SftpError& error) {
    if (error.status && refused_write != nullptr) *refused_write = true;
  };
  const auto remote_error = [&](const SftpError& error) { return fail(CoreError::remote_io(remote_path, error.text)); };

  auto opened = co_await run_blocking(pool, [&] { return LocalFile::open_for_reading(local_path); });
  if (!opened) co_return local_error(opened.error());
  LocalFile local = std::move(*opened);

  using namespace sftp::open_flag;
  auto remote = co_await sftp.open(remote_path, offset == 0 ? (kWrite | kCreate | kTruncate) : kWrite);
  if (!remote) co_return remote_error(remote.error());
  // Writes stay in flight while the next piece is read and hashed on the blocking pool; the
  // writer copies each piece before it returns, so one buffer serves every piece.
  SftpFileWriter writer(*remote, offset, kUploadWriteWindow);

  Sha256 digest;
  std::vector<unsigned char> buffer(TRANSFER_CHUNK_SIZE);
  std::uint64_t pos = 0;  // bytes read from the local file so far
  std::uint64_t sent = offset;
  for (;;) {
    switch (control->load()) {
      case ControlRequest::Cancel:
        co_return TransferOutcome::cancelled();  // unanswered writes and the handle are let go
      case ControlRequest::Pause:
        if (auto flushed = co_await writer.flush(); !flushed) note_refusal(flushed.error());
        (void)co_await remote->close();
        co_return TransferOutcome::paused();
      case ControlRequest::Run:
        break;
    }

    auto read = co_await run_blocking(pool, [&] { return local.read_some(buffer); });
    if (!read) co_return local_error(read.error());
    const std::size_t n = *read;
    const auto hash_piece = [&] { digest.update(std::span(buffer).first(n)); };

    if (n == 0) {
      // FSTAT and CLOSE follow the last WRITEs at once: the server handles them in order, so
      // the FSTAT sees every written byte, and all three answers come in one round trip.
      auto attributes_pending = remote->send_fstat();
      auto closed_pending = remote->send_close();
      // A refused or unanswered write shows here, never as a completed upload.
      auto flushed = co_await writer.flush();
      auto attributes = co_await attributes_pending.get();
      (void)co_await closed_pending.get();
      if (!flushed) {
        note_refusal(flushed.error());
        co_return remote_error(flushed.error());
      }
      // Resumed bytes past the local file's end (it shrank) would leave a target that is
      // not the file: only a target of exactly the file's length is complete.
      if (attributes && attributes->size && *attributes->size != pos) {
        co_return TransferOutcome::target_mismatch(
            *attributes->size, fmt::format("the server's file holds {} bytes, the local file {}", *attributes->size, pos));
      }
      co_return TransferOutcome::completed(digest_to_hex(digest.finish()));
    }

    const std::uint64_t last = pos + n;
    if (last <= offset) {  // wholly before the resume point: hashed, not sent
      co_await run_blocking(pool, hash_piece);
      pos = last;
      continue;
    }
    // The piece is hashed on the blocking pool while the writer copies it into requests;
    // both only read the buffer, and both are done before it is filled again.
    const std::size_t start = offset > pos ? static_cast<std::size_t>(offset - pos) : 0;
    auto written = co_await (run_blocking(pool, hash_piece) &&
                             writer.write(std::span<const unsigned char>(buffer).subspan(start, n - start)));
    if (!written) {
      note_refusal(written.error());
      co_return remote_error(written.error());
    }
    sent += n - start;
    progress(sent);
    pos = last;
  }
}

}  // namespace

// Runs on a strand of its own: it combines awaitable operators (see runtime.hpp).
asio::awaitable<CoreResult<TransferOutcome>> upload_file(asio::thread_pool& blocking, const SftpSession& sftp,
                                                         std::filesystem::path local_path, std::string remote_path,
                                                         std::uint64_t offset, SharedJobControl control,
                                                         ProgressCallback progress, bool* refused_write) {
  auto task = upload_file_on_strand(blocking, sftp, std::move(local_path), std::move(remote_path), offset,
                                    std::move(control), std::move(progress), refused_write);
  co_return co_await on_own_strand(std::move(task));
}

}  // namespace zantra
