#include "core/transfer/download_file.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/runtime/blocking.hpp"
#include "core/runtime/own_strand.hpp"
#include "core/sftp/sftp_file_reader.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/transfer/local_file.hpp"
#include "core/transfer/sha256_digest.hpp"

namespace zantra {

namespace {

// The end the job's control asks for before the next piece, if any.
std::optional<TransferOutcome> requested_end(const JobControl& control) {
  switch (control.load()) {
    case ControlRequest::Cancel:
      return TransferOutcome::cancelled();
    case ControlRequest::Pause:
      return TransferOutcome::paused();
    case ControlRequest::Run:
      break;
  }
  return std::nullopt;
}

// The bytes of the local prefix hashed, or the download's end when a stop came first.
using PrefixHash = std::variant<std::uint64_t, TransferOutcome>;

// Hashes up to `length` bytes from the start of the local file, a piece at a time; gives how
// many it found, or the end that the program's end or the job's control asked for before a
// piece: a prefix of many GiB takes a minute or more.
Expected<PrefixHash, OsError> hash_local_prefix(const std::filesystem::path& path, std::uint64_t length,
                                                Sha256& digest, const JobControl& control, const StopSignal* stop) {
  auto file = LocalFile::open_for_reading(path);
  if (!file) return fail(file.error());
  std::vector<unsigned char> buffer(TRANSFER_CHUNK_SIZE);
  std::uint64_t hashed = 0;
  while (hashed < length) {
    if (stop != nullptr && stop->raised()) return PrefixHash(TransferOutcome::cancelled());
    if (auto end = requested_end(control)) return PrefixHash(std::move(*end));
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - hashed, buffer.size()));
    auto n = file->read_some(std::span(buffer).first(want));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    digest.update(std::span(buffer).first(*n));
    hashed += *n;
  }
  return PrefixHash(hashed);
}

asio::awaitable<CoreResult<TransferOutcome>> download_file_on_strand(asio::thread_pool& pool, const SftpSession& sftp,
                                                           std::string remote_path,
                                                           std::filesystem::path local_path, std::uint64_t offset,
                                                           SharedJobControl control, ProgressCallback progress,
                                                           std::optional<std::uint64_t> expected_size,
                                                           const StopSignal* stop) {
  using namespace asio::experimental::awaitable_operators;
  const auto local_error = [&](OsError error) {
    return fail(CoreError::local_io(local_path_text(local_path), os_error_text(error)));
  };
  const auto remote_error = [&](const SftpError& error) { return fail(CoreError::remote_io(remote_path, error.text)); };

  auto folders = co_await run_blocking(pool, [&] { return create_parent_folders(local_path); });
  if (!folders) {
    co_return fail(CoreError::local_io(local_path_text(local_path.parent_path()), os_error_text(folders.error())));
  }

  Sha256 digest;
  if (offset > 0) {
    auto hashed =
        co_await run_blocking(pool, [&] { return hash_local_prefix(local_path, offset, digest, *control, stop); });
    if (!hashed) co_return local_error(hashed.error());
    // Paused, cancelled or the program ending: the local bytes are kept.
    if (auto* end = std::get_if<TransferOutcome>(&*hashed)) co_return std::move(*end);
    // A local file that shrank since it was measured: go on after the bytes it holds, so the
    // result is still the remote file and the digest still its own.
    offset = std::get<std::uint64_t>(*hashed);
  }

  auto remote = co_await sftp.open(remote_path, sftp::open_flag::kRead);
  if (!remote) co_return remote_error(remote.error());
  if (offset > 0) {
    auto attributes = co_await remote->fstat();
    if (attributes && attributes->size && *attributes->size < offset) {
      co_return TransferOutcome::target_mismatch(
          offset, fmt::format("the server's file holds {} bytes, fewer than the {} already here", *attributes->size,
                              offset));
    }
  }

  auto opened = co_await run_blocking(pool, [&] { return LocalFile::open_for_writing(local_path, offset == 0); });
  if (!opened) co_return local_error(opened.error());
  LocalFile local = std::move(*opened);

  // READs stay in flight while a piece is hashed and written.
  SftpFileReader reader(*remote, offset, kDefaultReadAhead, expected_size);
  std::vector<unsigned char> buffer(TRANSFER_CHUNK_SIZE);
  std::uint64_t pos = offset;
  for (;;) {
    // On a pause, every piece was written with a plain write: nothing is left to flush.
    if (auto end = requested_end(*control)) co_return std::move(*end);

    auto read = co_await reader.read(buffer);
    if (!read) co_return remote_error(read.error());
    const std::size_t n = *read;
    if (n == 0) co_return TransferOutcome::completed(digest_to_hex(digest.finish()));

    // Hashing and writing the piece run side by side on the blocking pool; both only read
    // the buffer, and both are done before it is filled again.
    const auto piece = std::span<const unsigned char>(buffer).first(n);
    auto written = co_await (run_blocking(pool, [&] { digest.update(piece); }) &&
                             run_blocking(pool, [&] { return local.write_all_at(pos, piece); }));
    if (!written) co_return local_error(written.error());
    pos += n;
    progress(pos);
  }
}

}  // namespace

// Runs on a strand of its own: it combines awaitable operators (see runtime.hpp).
asio::awaitable<CoreResult<TransferOutcome>> download_file(asio::thread_pool& blocking, const SftpSession& sftp,
                                                           std::string remote_path, std::filesystem::path local_path,
                                                           std::uint64_t offset, SharedJobControl control,
                                                           ProgressCallback progress,
                                                           std::optional<std::uint64_t> expected_size,
                                                           const StopSignal* stop) {
  auto task = download_file_on_strand(blocking, sftp, std::move(remote_path), std::move(local_path), offset,
                                      std::move(control), std::move(progress), expected_size, stop);
  co_return co_await on_own_strand(std::move(task));
}

}  // namespace zantra
