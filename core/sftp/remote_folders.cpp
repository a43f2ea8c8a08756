#include "core/sftp/remote_folders.hpp"

namespace zantra {

asio::awaitable<CoreResult<void>> ensure_remote_dir(const SftpSession& sftp, std::string path) {
  if (co_await sftp.stat(path)) co_return CoreResult<void>{};
  auto made = co_await sftp.mkdir(path);
  if (!made) co_return fail(CoreError::remote_io(path, made.error().text));
  co_return CoreResult<void>{};
}

}  // namespace zantra
