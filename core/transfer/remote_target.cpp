/*
 * Classifies the size the server reports for the path against `expected`; a failed STAT or a
 * missing size gives the default Absent.
 */
#include "core/transfer/remote_target.hpp"

#include "core/sftp/sftp_session.hpp"

namespace zantra {

asio::awaitable<TargetState> check_remote_target(const SftpSession& sftp, std::string path, std::uint64_t expected) {
  auto attributes = co_await sftp.stat(std::move(path));
  if (!attributes || !attributes->size) co_return TargetState{};
  co_return classify_target(*attributes->size, expected);
}

}  // namespace zantra
