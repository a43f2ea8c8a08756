// OpenSSH's sftp run with a batch file against the test sshd: certificate login, the server's
// host key pinned in a known_hosts file of its own, no user or system configuration read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/sshd_fixture.hpp"

namespace zantra::bench {

struct SftpRun {
  bool ok = false;
  double seconds = 0;    // wall clock, connection and login included
  double cpu_seconds = 0;  // user and system time of sftp and its ssh
  std::string problem;   // sftp's error output when not ok
};

class OpenSshSftp {
 public:
  // Keeps its batch, known_hosts and error files in `work`; connects to the server's host on
  // `port` (the server's own, or a proxy's in front of it).
  OpenSshSftp(const testing::SshdServer& server, std::filesystem::path work, std::uint16_t port);

  // Runs the batch lines (e.g. "put -r /a /b") in one sftp session.
  SftpRun run(const std::string& batch_lines) const;

 private:
  const testing::SshdServer& server_;
  std::filesystem::path work_;
  std::uint16_t port_;
};

}  // namespace zantra::bench
