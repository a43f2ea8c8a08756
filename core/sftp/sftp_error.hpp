// The failure of one SFTP operation, as the callers turn it into their own CoreError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error/expected.hpp"

namespace zantra {

struct SftpError {
  std::string text;                     // the server's status text, or what broke the session
  std::optional<std::uint32_t> status;  // the server's status code when it refused the request
};

template <class T>
using SftpResult = Expected<T, SftpError>;

// What a request whose waiting task was cancelled answers.
template <class T>
SftpResult<T> sftp_cancelled() {
  return fail(SftpError{"cancelled", std::nullopt});
}

}  // namespace zantra
