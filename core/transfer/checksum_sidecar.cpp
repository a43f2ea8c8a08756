#include "core/transfer/checksum_sidecar.hpp"

#include <span>

#include <fmt/format.h>

#include "core/sftp/sftp_session.hpp"

namespace zantra {

std::string_view remote_file_name(std::string_view remote_path) {
  const std::size_t slash = remote_path.rfind('/');
  return slash == std::string_view::npos ? remote_path : remote_path.substr(slash + 1);
}

std::string checksum_sidecar_path(std::string_view remote_path) { return fmt::format("{}.sha256", remote_path); }

std::string checksum_sidecar_line(std::string_view digest_hex, std::string_view remote_path) {
  return fmt::format("{}  {}\n", digest_hex, remote_file_name(remote_path));
}

asio::awaitable<CoreResult<void>> write_checksum_sidecar(const SftpSession& sftp, std::string remote_path,
                                                         std::string digest_hex) {
  const std::string content = checksum_sidecar_line(digest_hex, remote_path);
  const std::string path = checksum_sidecar_path(remote_path);
  using namespace sftp::open_flag;
  auto file = co_await sftp.open(path, kWrite | kCreate | kTruncate);
  if (!file) co_return fail(CoreError::remote_io(path, file.error().text));
  // One write that waits for every status is the write and the flush.
  const auto bytes = std::as_bytes(std::span(content));
  auto written = co_await file->write(
      0, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (!written) co_return fail(CoreError::remote_io(path, written.error().text));
  (void)co_await file->close();  // the content is confirmed; a failed close changes nothing
  co_return CoreResult<void>{};
}

}  // namespace zantra
