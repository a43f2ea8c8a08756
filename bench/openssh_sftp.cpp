/*
 * Drives OpenSSH's sftp through a shell command for the benchmarks: the constructor writes the
 * pinned known_hosts once, and each run writes a batch file, runs sftp, and returns its wall time,
 * its CPU time and, on failure, its error output.
 */
#include "bench/openssh_sftp.hpp"

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench/cpu_seconds.hpp"

namespace fs = std::filesystem;

namespace zantra::bench {

namespace {

// A file that cannot be opened yields an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

OpenSshSftp::OpenSshSftp(const testing::SshdServer& server, fs::path work, std::uint16_t port)
    : server_(server), work_(std::move(work)), port_(port) {
  fs::create_directories(work_);
  // The testbed's host key, pinned like ssh itself records a host on a port other than 22.
  std::ofstream(work_ / "known_hosts") << "[" << server_.host() << "]:" << port_ << " "
                                       << read_text(fs::path(server_.dir()) / "host_ed25519_key.pub");
}

SftpRun OpenSshSftp::run(const std::string& batch_lines) const {
  const fs::path batch = work_ / "sftp.batch";
  const fs::path errors = work_ / "sftp.errors";
  // The trailing newline ends the last batch line.
  std::ofstream(batch) << batch_lines << "\n";
  // -F /dev/null keeps any user configuration out; standard output is discarded and standard error
  // goes to the errors file read on failure.
  const std::string command =
      "/usr/bin/sftp -q -F /dev/null -b '" + batch.string() + "' -i '" + server_.user_key_path() +
      "' -o CertificateFile='" + server_.user_cert_path() +
      "' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile='" +
      (work_ / "known_hosts").string() + "' -o GlobalKnownHostsFile=/dev/null -o LogLevel=ERROR -P " +
      std::to_string(port_) + " " + server_.user() + "@" + server_.host() + " >/dev/null 2>'" +
      errors.string() + "'";
  SftpRun run;
  // std::system waits for its child, so the RUSAGE_CHILDREN difference covers the shell, sftp and
  // its ssh.
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  // -1 means no shell could be started; otherwise sftp must exit normally with status 0.
  run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.ok) run.problem = "sftp failed: " + read_text(errors);
  return run;
}

}  // namespace zantra::bench
